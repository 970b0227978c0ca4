// Files compiled into both programs at build time (generated sources):
// the page's main logo, shown on the Google callback page, and the public
// root certificates of Debian's ca-certificates, the only roots the
// account service's certificate may chain to. Constants; thread-safe.
#pragma once

#include <string_view>

namespace orvex::google {

std::string_view main_logo_svg();
std::string_view public_roots_pem();

}  // namespace orvex::google
