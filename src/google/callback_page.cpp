/*
 * Builds the complete HTTP response for the browser tab that ends a Google sign-in. The flag picks
 * one of two sets of wording and icon; these, the logo and the script are put into a fixed HTML
 * template, and headers with the final byte count go in front. The security policy names the
 * script by its hash, so the hashed text and the text in the page have to come from the same
 * constant.
 */
#include "google/callback_page.h"

#include <vector>

#include "google/embedded_files.h"
#include "util/base64.h"
#include "util/tokens.h"

namespace orvex::google {
namespace {

// Written with "\n"; the page's lines end in CRLF (see crlf below).
constexpr std::string_view kTemplate = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<meta name="referrer" content="no-referrer">
<title>{{TITLE}} · QUARNO ORVEX</title>
<link rel="icon" href="data:,">
<style>
:root{--base:#e7eff6;--surface:linear-gradient(150deg,#f4f8fc,#e7eff6);--text:#20364a;--muted:#52697c;--line:#d5e1ea;--rim:#ffffffcc;--input:#f5f9fc;--accent:#27688f;--tint:#dce8f1;--shadow:0 20px 60px #425d7514,inset 0 1px #ffffffcc}
:root[data-theme="dark"]{--base:#1e252e;--surface:linear-gradient(150deg,#29333e,#232b35);--text:#e2ebf5;--muted:#afbdcb;--line:#374351;--rim:#ffffff0e;--input:#1d252f;--accent:#a4cdef;--tint:#314254;--shadow:0 20px 60px #10161d45,inset 0 1px #ffffff0e}
@media (prefers-color-scheme:dark){:root:not([data-theme="light"]){--base:#1e252e;--surface:linear-gradient(150deg,#29333e,#232b35);--text:#e2ebf5;--muted:#afbdcb;--line:#374351;--rim:#ffffff0e;--input:#1d252f;--accent:#a4cdef;--tint:#314254;--shadow:0 20px 60px #10161d45,inset 0 1px #ffffff0e}}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:flex;flex-direction:column;background:var(--base);color:var(--text);font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif}
header{display:flex;align-items:center;justify-content:space-between;padding:20px 32px}
.brand{display:flex;align-items:center;gap:12px}
.brand img{width:48px;height:48px}
.word{font-weight:700;font-size:29px;line-height:1}
.sub{font-size:11px;letter-spacing:.2em;color:var(--muted)}
.switcher{display:flex;gap:4px;padding:4px;border:1px solid var(--line);border-radius:14px;background:var(--input)}
.switcher button{display:flex;align-items:center;gap:6px;border:0;border-radius:10px;padding:6px 10px;background:none;color:var(--muted);font:inherit;font-size:13px;cursor:pointer}
.switcher button[aria-pressed="true"]{background:var(--tint);color:var(--accent)}
.switcher svg,.note svg{width:16px;height:16px;fill:none;stroke:currentColor;stroke-width:2;stroke-linecap:round;stroke-linejoin:round}
main{flex:1;display:flex;align-items:center;justify-content:center;padding:24px}
.card{max-width:560px;width:100%;padding:48px;border-radius:30px;background:var(--surface);box-shadow:var(--shadow);border:1px solid var(--rim);text-align:center}
.status{display:inline-flex;align-items:center;justify-content:center;width:64px;height:64px;border-radius:20px;background:var(--tint);color:var(--accent)}
.status svg{width:24px;height:24px;fill:none;stroke:currentColor;stroke-width:2.5;stroke-linecap:round;stroke-linejoin:round}
.eyebrow{margin:20px 0 6px;font-size:12px;letter-spacing:.16em;color:var(--muted)}
h1{margin:0 0 12px;font-size:26px}
p{color:var(--muted);line-height:1.5}
.note{display:flex;gap:12px;text-align:left;padding:16px;border-radius:16px;border:1px solid var(--line);background:var(--input);margin-top:24px}
.note p{margin:4px 0 0}
.close{font-size:13px;margin-top:20px}
footer{padding:20px;text-align:center;font-size:13px;color:var(--muted)}
@media (max-width:480px){header{padding:16px}.brand img{width:40px;height:40px}.word{font-size:24px}.switcher button span{display:none}.card{padding:32px 24px;border-radius:24px}}
</style>
</head>
<body>
<header>
<div class="brand"><img src="data:image/svg+xml;base64,{{LOGO}}" alt=""><div><div class="word">quarno</div><div class="sub">ORVEX</div></div></div>
<div class="switcher" role="group" aria-label="Appearance">
<button type="button" data-mode="light" aria-pressed="false" aria-label="Mac Light" title="Mac Light"><svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M5 5l1.5 1.5M17.5 17.5 19 19M5 19l1.5-1.5M17.5 6.5 19 5"/></svg><span>Mac Light</span></button>
<button type="button" data-mode="dark" aria-pressed="false" aria-label="Mac Dark" title="Mac Dark"><svg viewBox="0 0 24 24"><path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/></svg><span>Mac Dark</span></button>
<button type="button" data-mode="system" aria-pressed="true" aria-label="System" title="System"><svg viewBox="0 0 24 24"><rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/></svg><span>System</span></button>
</div>
</header>
<main>
<div class="card">
<div class="status"><svg viewBox="0 0 24 24">{{STATUS_ICON}}</svg></div>
<div class="eyebrow">YOUR QUARNO WORKSPACE</div>
<h1 id="title">{{TITLE}}</h1>
<p>{{DESCRIPTION}}</p>
<div class="note"><svg viewBox="0 0 24 24"><rect x="3" y="4" width="18" height="14" rx="2"/><path d="M3 9h18"/></svg><div><strong>Return to QUARNO ORVEX</strong><p>Switch to the app window or browser tab where you started signing in.</p></div></div>
<p class="close">You can close this tab.</p>
</div>
</main>
<footer>A place for everything. Your inventory, in balance.</footer>
<script>{{SCRIPT}}</script>
</body>
</html>
)";

// Takes the code and state out of the address bar and the history, and
// makes the appearance buttons work; a choice is not stored.
constexpr std::string_view kScript =
    "try{history.replaceState(null,\"\",location.pathname)}catch(e){}"
    "const modes=document.querySelectorAll(\"[data-mode]\");"
    "for(const button of modes)button.addEventListener(\"click\",()=>{"
    "document.documentElement.setAttribute(\"data-theme\",button.getAttribute(\"data-mode\"));"
    "for(const other of modes)other.setAttribute(\"aria-pressed\",other===button?\"true\":\"false\")});";

// What differs between the two outcomes. The values go into the HTML without escaping, so they
// must not hold markup characters such as "<" or "&". The icon is the path data alone; the element
// around it is added when the page is built.
struct Variant {
  std::string_view title;
  std::string_view description;
  std::string_view icon_path;
};

// The icon is a tick in the template's 24 by 24 view box: from (5,12) by (4,4) to (9,16), then up
// to (19,6).
constexpr Variant kSuccess{"Google authorization received",
                           "Your Google response has been sent to Quarno. Return to your workspace to finish signing in.",
                           "m5 12 4 4L19 6"};
// The icon is a cross of two strokes: (7,7) to (17,17), then (17,7) to (7,17).
constexpr Variant kFailure{"Sign-in wasn\u2019t completed",
                           "Google sign-in was cancelled or could not continue. Return to Quarno to try again when "
                           "you\u2019re ready.",
                           "m7 7 10 10M17 7 7 17"};

// Puts a "\r" before each "\n", so "a\nb" becomes "a\r\nb". The input must hold bare "\n" line
// ends; an existing "\r\n" would come out as "\r\r\n".
std::string crlf(std::string_view text) {
  std::string out;
  // The reserve guesses one line break in 40 characters; with more breaks the string simply grows.
  out.reserve(text.size() + text.size() / 40);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Replaces each occurrence in place. The search goes on behind the inserted value, so a value that
// contains its own placeholder is not expanded again and the loop ends. The placeholder must not
// be empty, because an empty one matches at every position.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// The encoder writes into memory that must already be there, so the string is first sized to the
// exact encoded length.
std::string logo_base64() {
  const std::string_view logo = main_logo_svg();
  std::string out(base64::encoded_length(logo.size()), '\0');
  base64::encode({reinterpret_cast<const unsigned char*>(logo.data()), logo.size()}, out.data());
  return out;
}

}  // namespace

std::string_view callback_page_script() { return kScript; }

// Both outcomes are sent with status 200, as the page itself is delivered either way; they differ
// in title, description and icon.
std::string callback_page(bool success) {
  const Variant& variant = success ? kSuccess : kFailure;
  // Line ends are converted before the values go in, so the inserted texts, above all the hashed
  // script, stay byte for byte as they are.
  std::string body = crlf(kTemplate);
  // Fills two places, the document title and the heading.
  replace_all(body, "{{TITLE}}", variant.title);
  replace_all(body, "{{DESCRIPTION}}", variant.description);
  replace_all(body, "{{STATUS_ICON}}", "<path d=\"" + std::string(variant.icon_path) + "\"/>");
  replace_all(body, "{{LOGO}}", logo_base64());
  // Each pass also scans the values put in before it, so an earlier value must not contain a later
  // placeholder. The script goes in last, and its text is therefore not searched for placeholders.
  replace_all(body, "{{SCRIPT}}", kScript);

  // A browser hashes the exact text between the script tags and runs the script only if the result
  // matches the policy. A single space or line break added around the placeholder in the template
  // would therefore stop the appearance buttons and the clean-up of the address bar.
  const std::string hash = tokens::standard_sha256(kScript);
  // The policy starts from 'none' and opens just what the page uses: data: images for the logo and
  // the icon link, the inline style, and the one hashed script. A new kind of resource in the
  // template needs its own entry here. The length must be taken after all replacements and counts
  // bytes, not characters: the "·" in the title takes two.
  std::string response =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Cache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'sha256-" +
      hash +
      "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
      "Connection: close\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  response += body;
  return response;
}

}  // namespace orvex::google
