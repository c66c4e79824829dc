// Small string tools for the catalog reader and the writers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb::generator {

bool is_word_character(char c);
bool is_identifier(std::string_view text);

std::string trim(std::string_view text);
std::string to_lower(std::string text);
std::string to_upper(std::string text);

// The trimmed texts before and after the first separator; the second is empty without one.
std::pair<std::string, std::string> cut(std::string_view text, char separator);
// The trimmed pieces, without the empty ones.
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

std::string replace_all(std::string text, std::string_view from, std::string_view to);
// Replaces `from` only where it is a whole identifier.
std::string replace_word(std::string text, std::string_view from, std::string_view to);

} // namespace zeb::generator
