/*
 * Wraps libcurl's easy, multi and URL handles and its allocated strings in unique_ptr types. Each
 * type's deleter calls the matching libcurl cleanup function, so the resource is released once,
 * when its owner goes away.
 */
#pragma once
// Ownership of libcurl's handles: each is cleaned up exactly once.

#include <curl/curl.h>

#include <memory>

namespace pelora::platform::curl {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

}  // namespace pelora::platform::curl
