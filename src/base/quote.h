// The %q quoting of outside text: what the plain formats write for names and messages.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::base {

// The text as a double-quoted string with backslash escapes (the %q verb).
std::string Quote(std::string_view s);
// Appends Quote(s) to out.
void AppendQuoted(std::string& out, std::string_view s);

}  // namespace voltrim::base
