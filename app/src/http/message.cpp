/*
 * Builds the answers that handlers and the connection return, and sends a streamed body piece by
 * piece. A stream runs in one order: write_head, then repeated write_chunk calls, then finish from
 * the connection. Three flags tie these together: no body goes out before the head, after a failed
 * write, or for a HEAD request.
 */
#include "http/message.hpp"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "text/ascii.hpp"

namespace orvane::app {

// A null shared text counts as 0, which matches the connection's writer: it sends nothing for one,
// so the declared length and the bytes sent agree.
std::uint64_t Response::body_size() const {
  struct Size {
    std::uint64_t operator()(const std::string& s) const { return s.size(); }
    std::uint64_t operator()(const std::shared_ptr<const std::string>& s) const {
      return s ? s->size() : 0;
    }
    std::uint64_t operator()(const FileBody& f) const { return f.size; }
  };
  return std::visit(Size{}, body);
}

Response empty_response(http::status status) {
  Response r;
  r.status = status;
  return r;
}

namespace {
Response typed(http::status status, std::string_view content_type, decltype(Response::body) body) {
  Response r;
  r.status = status;
  r.headers.set(http::field::content_type, content_type);
  r.body = std::move(body);
  return r;
}
}  // namespace

Response json_response(std::string body, http::status status) {
  return typed(status, "application/json", std::move(body));
}

Response json_response(std::shared_ptr<const std::string> body, http::status status) {
  return typed(status, "application/json", std::move(body));
}

Response text_response(http::status status, std::string text) {
  return typed(status, "text/plain; charset=utf-8", std::move(text));
}

Response method_not_allowed(std::string_view allow) {
  Response r = empty_response(http::status::method_not_allowed);
  r.headers.set(http::field::allow, allow);
  return r;
}

Response redirect_response(std::string_view location) {
  Response r = empty_response(http::status::temporary_redirect);
  r.headers.set(http::field::location, location);
  return r;
}

Response error_response(const HttpError& error) {
  switch (error.status) {
    case http::status::bad_request:
    case http::status::forbidden:
    case http::status::payload_too_large:
    case http::status::unsupported_media_type:
      return text_response(error.status, text::escape_controls(error.reason));
    default:
      return empty_response(error.status);
  }
}

// These calls replace a handler's own values, so they have to run after the handler's headers are
// in place.
void set_guard_headers(http::fields& headers) {
  headers.set("X-Content-Type-Options", "nosniff");
  headers.set("Content-Security-Policy", "frame-ancestors 'none'");
}

bool is_cross_site(const http::fields& headers) {
  const auto [first, last] = headers.equal_range("Sec-Fetch-Site");
  return std::any_of(first, last, [](const http::fields::value_type& f) {
    return text::ascii_iequals(text::trim_blanks(f.value()), "cross-site");
  });
}

net::awaitable<bool> ResponseStream::write_head(http::status status, http::fields headers) {
  if (head_written_ || gone_) co_return false;
  // Raised before the write, so that after a failed head the connection does not send a 500 on top
  // of it.
  head_written_ = true;
  status_ = status;
  http::response<http::empty_body> head{status, request_.message.version()};
  // Replaces the whole field set, so the guard headers, keep-alive and chunked coding must be set
  // after it.
  static_cast<http::fields&>(head) = std::move(headers);
  set_guard_headers(head);
  head.keep_alive(false);
  if (head_only_) {
    // HEAD: the headers a GET would get, then nothing.
    head.set(http::field::transfer_encoding, "chunked");
  } else {
    head.chunked(true);
  }
  http::response_serializer<http::empty_body> sr{head};
  beast::error_code ec;
  stream_.expires_after(write_timeout_);
  co_await http::async_write_header(stream_, sr, net::redirect_error(net::use_awaitable, ec));
  stream_.expires_never();
  if (ec) gone_ = true;
  co_return !gone_ && !head_only_;
}

net::awaitable<bool> ResponseStream::write_chunk(std::string_view data) {
  if (!head_written_ || gone_ || head_only_) co_return false;
  if (data.empty()) co_return true;  // an empty chunk would end the body
  beast::error_code ec;
  // The chunk refers to the caller's bytes without copying them, so they must stay alive until the
  // write ends. "hello" goes out as a size line of 5, the text and a line end.
  const auto chunk = http::make_chunk(net::const_buffer(data.data(), data.size()));
  stream_.expires_after(write_timeout_);
  if (on_writing_) on_writing_(true);
  co_await net::async_write(stream_, chunk, net::redirect_error(net::use_awaitable, ec));
  // Runs before the error is looked at, so a failed write also clears the connection's writing
  // mark.
  if (on_writing_) on_writing_(false);
  stream_.expires_never();
  if (ec) gone_ = true;
  co_return !gone_;
}

// Sends the zero-length chunk that tells the client the body is complete. A failure is ignored, as
// the connection ends after it either way.
net::awaitable<void> ResponseStream::finish() {
  if (!head_written_ || gone_ || head_only_) co_return;
  beast::error_code ec;
  const auto last = http::make_chunk_last();
  stream_.expires_after(write_timeout_);
  co_await net::async_write(stream_, last, net::redirect_error(net::use_awaitable, ec));
  stream_.expires_never();
}

}  // namespace orvane::app
