#include "platform/ip_address.h"

#include <arpa/inet.h>

namespace orvex::platform {

bool is_ipv6_address(const std::string& text) {
  in6_addr address;
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace orvex::platform
