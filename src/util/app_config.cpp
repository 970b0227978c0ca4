#include "util/app_config.h"

namespace orvex {

// The release-signing key is left empty until the publisher's minisign key
// pair exists; the update command then reports updates as not configured.
const std::string_view APP_CONFIG_JSON = R"json({
  "productName": "QUARNO ORVEX",
  "version": "1.0.0",
  "identifier": "com.quarnosolutions.orvex",
  "build": {
    "devUrl": "http://127.0.0.1:1420",
    "frontendDist": "../dist"
  },
  "app": {
    "windows": [
      {
        "title": "QUARNO ORVEX",
        "decorations": false,
        "width": 1440,
        "height": 960,
        "minWidth": 900,
        "minHeight": 650
      }
    ],
    "security": {
      "csp": "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https://googleusercontent.com https://*.googleusercontent.com; connect-src ipc: http://ipc.localhost"
    }
  },
  "bundle": {
    "active": true,
    "targets": "all",
    "licenseFile": "terms-and-conditions.txt",
    "createUpdaterArtifacts": true,
    "icon": [
      "icons/32x32.png",
      "icons/128x128.png",
      "icons/128x128@2x.png",
      "icons/icon.icns",
      "icons/icon.ico",
      "icons/icon.png"
    ]
  },
  "plugins": {
    "updater": {
      "endpoints": [
        "https://updates.quarnosolutions.com/api/software/updates/inventory/stable/{{target}}/{{arch}}/{{current_version}}"
      ],
      "pubkey": ""
    }
  }
}
)json";

}  // namespace orvex
