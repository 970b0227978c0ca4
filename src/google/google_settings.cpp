/*
 * Decides whether sign-in can be offered, trimming both settings first, so that white space alone
 * counts as empty.
 */
#include "google/google_settings.h"

#include "util/text.h"

namespace orvex::google {

bool google_configured(const GoogleSettings& settings) {
  return !trimmed_client_id(settings).empty() && !text::trim(settings.service_origin).empty();
}

std::string_view trimmed_client_id(const GoogleSettings& settings) { return text::trim(settings.client_id); }

}  // namespace orvex::google
