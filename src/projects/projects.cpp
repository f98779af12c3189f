#include "projects/projects.hpp"

#include "core/error.hpp"
#include "session/session.hpp"

namespace quorin::projects {

std::filesystem::path collections_dir() {
    const auto app_data = session::app_data();
    if (!app_data) throw error::AppError{error::Kind::NoSession};
    return *app_data / "collections";
}

}  // namespace quorin::projects
