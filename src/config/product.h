#pragma once
// The product's identity texts, compiled in.

#include <string_view>

namespace pelora::config {

inline constexpr std::string_view product_name = "Pelora Cloud";
inline constexpr std::string_view product_version = "1.6.1";
inline constexpr std::string_view package_description = "Pelora Cloud para Windows";
inline constexpr std::string_view package_name = "pelora-desktop";
inline constexpr std::string_view package_authors = "";
// The global object through which the vendor's pages call the shell.
inline constexpr std::string_view page_api_global = "pelora";

}  // namespace pelora::config
