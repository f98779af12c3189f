#pragma once

#include <string>
#include <string_view>

// The candidate's passport reports and the identifiers their commands take.
namespace quorin::reports {

// A canonical UUID: exactly 36 bytes, "-" at 8, 13, 18 and 23, ASCII hexadecimal digits
// elsewhere, nothing trimmed. Answers it with its letters lower-cased; throws AppError
// NotFound "that report" otherwise (callers with another subject replace the text).
std::string valid_uuid(std::string_view text);

}  // namespace quorin::reports
