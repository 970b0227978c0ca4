// application/x-www-form-urlencoded, both ways.
//
// Encoding keeps ASCII letters, digits and "*-._", writes a space as "+"
// and every other byte as "%" and two upper-case hexadecimal digits ("~"
// is "%7E"). Decoding reads "+" as a space and "%" with two hexadecimal
// digits as a byte; a "%" without them stays as it is. Pure functions;
// thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::google {

std::string form_encode(std::string_view text);

// "name=value&..." from the pairs in their order, each side encoded.
std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// The pairs of a query, name to value; a repeated name keeps its last
// value. Decoded bytes that are not UTF-8 become U+FFFD, so every name and
// value is valid text.
std::map<std::string, std::string> form_decode(std::string_view query);

}  // namespace orvex::google
