/*
 * Produces the page API script for one global name by putting that name, as the text
 * append_json_string writes for it, in place of the single @NAME@ marker of a fixed script. Run in
 * a frame, the script defines window[name].invoke, which sends each call's arguments as raw bytes,
 * as JSON text or as that text in UTF-8. It hands them with the per-run key and a callback to the
 * native post function, and the callback resolves the promise with the parsed JSON or rejects it
 * with the text.
 */
#include "platform/framework/page_api_script.h"

#include "platform/text/json.h"

namespace pelora::platform {

// The bridge's native post function and the per-run key are found on the
// global object, put there by the web engine side of the bridge before any
// page script runs. Everything the script uses is captured at once, so that
// page scripts replacing JSON or Promise later cannot intercept calls.
std::string page_api_script(std::string_view global_name) {
  // A second run in the same frame returns at once, so the first api object stays. utf8 first
  // tries the kept buffer whenever it has at least one byte per UTF-16 unit; if encodeInto stops
  // short, it retries with three bytes per unit, which is enough for any text. A 70000-unit ASCII
  // text fits in 70000 bytes, while CJK text needs up to 210000. A buffer larger than 4194304
  // bytes is used once and not kept.
  static constexpr std::string_view script = R"JS((function () {
  'use strict';
  var NAME = @NAME@;
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;
  var post = window.__bridgePost;
  var key = window.__bridgeInvokeKey;
  var PromiseCtor = Promise;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var tag = Object.prototype.toString;
  var isView = ArrayBuffer.isView;
  var Bytes = Uint8Array;
  var encoder = new TextEncoder();
  var encodeInto = TextEncoder.prototype.encodeInto;
  var apply = Reflect.apply;
  var subarray = Bytes.prototype.subarray;
  // A long JSON text goes as UTF-8 bytes, which the native side takes as
  // they are instead of converting the string itself. The buffer it is
  // encoded into is kept for the next call unless it grew past ordinary use.
  var LONG_TEXT = 65536;
  var KEPT_BUFFER = 4194304;
  var scratch = new Bytes(0);
  function utf8(text) {
    var buffer = scratch.length >= text.length ? scratch : new Bytes(text.length);
    var done = apply(encodeInto, encoder, [text, buffer]);
    if (done.read < text.length) {
      buffer = new Bytes(text.length * 3);
      done = apply(encodeInto, encoder, [text, buffer]);
    }
    if (buffer.length <= KEPT_BUFFER) scratch = buffer;
    return apply(subarray, buffer, [0, done.written]);
  }
  function asBytes(args) {
    if (args === null || typeof args !== 'object') return null;
    if (tag.call(args) === '[object ArrayBuffer]') return new Bytes(args);
    if (isView(args)) return new Bytes(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }
  // Arguments JSON cannot write (a function, a symbol, a cycle) go as they
  // are: the bridge answers such a call with what they were.
  function asJson(args) {
    if (args === undefined || args === null) return '{}';
    var text;
    try { text = stringify(args); } catch (e) { return args; }
    return typeof text === 'string' ? text : args;
  }
  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      var bytes = asBytes(args);
      var payload = bytes !== null ? bytes : asJson(args);
      var encoded = typeof payload === 'string' && payload.length >= LONG_TEXT;
      if (encoded) payload = utf8(payload);
      var answered = function (ok, text) {
        if (ok) resolve(parse(text)); else reject(text);
      };
      // The fifth argument only when it is true: every argument costs the
      // native side a value to wrap.
      if (encoded) post(String(command), key, payload, answered, true);
      else post(String(command), key, payload, answered);
    });
  }
  var api = {};
  Object.defineProperty(api, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(window, NAME, { value: api, enumerable: true });
})();
)JS";
  // The name goes in quoted, so the script reads it as a string value and never as code of its
  // own.
  constexpr std::string_view placeholder = "@NAME@";
  const std::size_t at = script.find(placeholder);
  std::string name;
  append_json_string(name, global_name);
  std::string text(script.substr(0, at));
  text += name;
  text += script.substr(at + placeholder.size());
  return text;
}

}  // namespace pelora::platform
