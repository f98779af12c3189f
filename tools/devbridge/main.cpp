// quorin-devbridge: the command table served over HTTP on 127.0.0.1, so the interface
// and scripts can drive every command without a window. Never installed.
#include "devbridge/bridge.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    int port = 0;
    bool test_pages = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--test-pages") == 0) test_pages = true;
    }
    try {
        return quorin::devbridge::run(port, test_pages);
    } catch (const std::exception& e) {
        std::cerr << "quorin-devbridge: " << e.what() << "\n";
        return 101;
    }
}
