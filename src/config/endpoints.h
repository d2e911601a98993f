#pragma once
// The addresses the shell talks to, fixed at build time. The e2e variant points
// every host at names under ".localhost", which the web engine and libcurl
// resolve to loopback, so the test harness can stand in for the real services.

#include <string_view>

#if defined(PELORA_E2E_BUILD)
#define PELORA_ENDPOINT_VENDOR_HOST "pelora.localhost"
#define PELORA_ENDPOINT_TAX_PORTAL_HOST "contribuyente.seniat.localhost"
#define PELORA_ENDPOINT_TAX_AUTHORITY_DOMAIN "seniat.localhost"
#define PELORA_ENDPOINT_CAPTCHA_SERVICE_DOMAIN "captcha.localhost"
#define PELORA_ENDPOINT_APPLICATION_IDENTIFIER "com.peloracloud.desktop.e2e"
#else
#define PELORA_ENDPOINT_VENDOR_HOST "peloracloud.com"
#define PELORA_ENDPOINT_TAX_PORTAL_HOST "contribuyente.seniat.gob.ve"
#define PELORA_ENDPOINT_TAX_AUTHORITY_DOMAIN "seniat.gob.ve"
#define PELORA_ENDPOINT_CAPTCHA_SERVICE_DOMAIN "hcaptcha.com"
#define PELORA_ENDPOINT_APPLICATION_IDENTIFIER "com.peloracloud.desktop"
#endif

namespace pelora::config {

// The vendor's web application, bare host; "www." before it is its second form.
inline constexpr std::string_view vendor_host = PELORA_ENDPOINT_VENDOR_HOST;
inline constexpr std::string_view vendor_origin = "https://" PELORA_ENDPOINT_VENDOR_HOST;
inline constexpr std::string_view vendor_www_origin = "https://www." PELORA_ENDPOINT_VENDOR_HOST;

// The tax authority's taxpayer-lookup page and the domains its window may visit.
inline constexpr std::string_view tax_portal_host = PELORA_ENDPOINT_TAX_PORTAL_HOST;
inline constexpr std::string_view tax_authority_domain = PELORA_ENDPOINT_TAX_AUTHORITY_DOMAIN;
inline constexpr std::string_view captcha_service_domain = PELORA_ENDPOINT_CAPTCHA_SERVICE_DOMAIN;

// Names the single-instance lock and the per-user data folders.
inline constexpr std::string_view application_identifier = PELORA_ENDPOINT_APPLICATION_IDENTIFIER;

static_assert(tax_portal_host.ends_with(tax_authority_domain));
static_assert(tax_portal_host.size() > tax_authority_domain.size() &&
                  tax_portal_host[tax_portal_host.size() - tax_authority_domain.size() - 1] == '.',
              "the lookup host must lie under the tax authority's domain");

}  // namespace pelora::config

#undef PELORA_ENDPOINT_VENDOR_HOST
#undef PELORA_ENDPOINT_TAX_PORTAL_HOST
#undef PELORA_ENDPOINT_TAX_AUTHORITY_DOMAIN
#undef PELORA_ENDPOINT_CAPTCHA_SERVICE_DOMAIN
#undef PELORA_ENDPOINT_APPLICATION_IDENTIFIER
