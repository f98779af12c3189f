// quorin-fake-platform: the fake platform as a program, for the e2e tests and the demo.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    int port = 0;
    std::string sign_ins;  // where the sign-ins it gives are kept across runs, if anywhere
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep-sign-ins") == 0 && i + 1 < argc) sign_ins = argv[++i];
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        quorin::fake::FakePlatform platform{port};
        quorin::fake::install_defaults(platform);
        if (!sign_ins.empty()) quorin::fake::auth_fixtures::keep_sign_ins(platform, sign_ins);
        std::cout << "listening " << platform.url() << "/" << std::endl;
        int sig = 0;
        sigwait(&signals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "quorin-fake-platform: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
