// quorin-desktop: the Quorin desktop client on Linux (GTK 3 and WebKitGTK).
#include "core/app_context.hpp"
#include "shell/application.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

constexpr std::size_t CONTEXT_STACK = 8 * 1024 * 1024;
constexpr int EXIT_FAILED = 101;

struct ContextJob {
    std::optional<quorin::app_context::Context> context;
    std::string failure;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = quorin::app_context::inner();
    } catch (const std::exception& e) {
        job->failure = e.what();
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // For the web view's processes, which inherit them (as do the programs the app
    // starts): once a page has freed a few large blocks, glibc raises its mapping
    // threshold past them and then keeps what is freed later (images, script buffers)
    // in the heap. Held at glibc's starting value, freed blocks go back to the system:
    // about 9 MB less in an idle web process. A value set by the user stands.
    ::setenv("MALLOC_MMAP_THRESHOLD_", "131072", 0);
    ::setenv("MALLOC_TRIM_THRESHOLD_", "131072", 0);
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK);
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, build_context, &job);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        std::cerr << "unable to create thread with 8MiB stack" << std::endl;
        return EXIT_FAILED;
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::cerr << "quorin-desktop: the generated application context failed during creation: " << job.failure
                  << std::endl;
        return EXIT_FAILED;
    }
    const int status = quorin::shell::run(*job.context, argc, argv);
    // Commands still running are not waited for: every state file is replaced by a
    // rename, so ending here leaves each one whole.
    std::fflush(nullptr);
    ::_exit(status);
}
