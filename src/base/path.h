// Lexical path handling: no file system access.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::base {

// Shortest equivalent path: no doubled separators, no "." elements, ".." folded where it can
// be; "" becomes ".".
std::string CleanPath(std::string_view p);
// Joins two elements with one separator and cleans the result.
std::string JoinPath(std::string_view a, std::string_view b);
std::string JoinPath(std::string_view a, std::string_view b, std::string_view c);
// The last element ("/a/b/" gives "b"; "" gives ".").
std::string BaseName(std::string_view p);
// All but the last element, cleaned ("/a/b" gives "/a"; "b" gives ".").
std::string DirName(std::string_view p);

}  // namespace voltrim::base
