#include "passport/reports.hpp"

#include "core/error.hpp"
#include "core/text.hpp"

namespace quorin::reports {

std::string valid_uuid(std::string_view text) {
    if (!text::is_uuid_form(text)) throw error::AppError{error::Kind::NotFound, "that report"};
    return text::ascii_lower(text);
}

}  // namespace quorin::reports
