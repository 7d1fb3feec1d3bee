// The text the engine writes and reads: request lines (with the parts of their URL), response
// headers, redirect targets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files/UriResult.h"
#include "platform/http/HttpEngine.h"
#include "platform/http/HttpRedirect.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

namespace VexaHttp {
namespace {

using namespace VexaFiles;

// The URL's parts show in the request: the path (or "/"), the host and port (80 when none or
// empty), Basic authorization from everything before the first "@".
TEST(HttpRequestTest, WritesTheLinesInOrder) {
  const std::string longAgent(3000, 'a');
  const struct { HttpRequestDescriptor request; int32_t result; const char* text; } cases[] = {
      {{"http://h:/f?q=1", nullptr, nullptr, nullptr, 0, 0}, kUriOk,
       "GET /f?q=1 HTTP/1.0\r\nHost: h:80\r\nUser-Agent: Vexa Agent\r\nConnection: Keep-Alive\r\n\r\n"},
      {{"http://h:8080", "http://r/", "UA", "c=1", 100, 100}, kUriOk,
       "GET / HTTP/1.1\r\nHost: h:8080\r\nUser-Agent: UA\r\nCookie: c=1\r\nRange: bytes=100-199\r\n"
       "Connection: Keep-Alive\r\nReferer: http://r/\r\n\r\n"},
      {{"http://Aladdin:open sesame@[::1]:8080/x", nullptr, nullptr, nullptr, 0, 0}, kUriOk,
       "GET /x HTTP/1.0\r\nHost: [::1]:8080\r\nUser-Agent: Vexa Agent\r\n"
       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nConnection: Keep-Alive\r\n\r\n"},
      {{"http://h/p@x/y", nullptr, nullptr, nullptr, 0, 0}, kUriOk,
       "GET /y HTTP/1.0\r\nHost: x:80\r\nUser-Agent: Vexa Agent\r\n"
       "Authorization: Basic aC9w\r\nConnection: Keep-Alive\r\n\r\n"},
      {{"http://h/", nullptr, nullptr, nullptr, 5, 0}, kUriFailed, ""},
      {{"http://h/", nullptr, nullptr, nullptr, UINT64_MAX, 2}, kUriFailed, ""},
      {{"HTTP://h/", nullptr, nullptr, nullptr, 0, 0}, kUriFailed, ""},  // the scheme as written
      {{"http://h:99999/", nullptr, nullptr, nullptr, 0, 0}, kUriFailed, ""},
      {{"http://h/", nullptr, longAgent.c_str(), nullptr, 0, 0}, kUriTooSmall, ""},
  };
  for (const auto& c : cases) {
    char buffer[kHttpRequestCapacity];
    uint32_t length = 0;
    ASSERT_EQ(BuildHttpRequest(c.request, buffer, sizeof buffer, &length), c.result) << c.request.url;
    if (c.result == kUriOk) {
      EXPECT_EQ(std::string(buffer, length), c.text);
    }
  }
}

// (A chunked body, 401, 404 and a line that is no status line: the engine's table of hostile
// replies; 301 and 302: the engine's redirect chain.)
TEST(HttpResponseTest, StatusTableAndHeaderValues) {
  const struct { const char* header; int32_t answer; bool close; uint64_t total, rangeOffset, rangeLength; } cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length: 42\r\n\r\n", kResponseSuccess, false, 42, 0, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", kResponseSuccess, true, 42, 0, 0},
      {"HTTP/1.0 200 OK\r\nCONNECTION: KEEP-ALIVE\r\n\r\n", kResponseSuccess, false, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kResponseSuccess, true, 0, 0, 0},
      {"HTTP/1.1 206 P\r\nContent-Length: 9\r\ncontent-range: bytes 100-199/1000\r\n"
       "Content-Length: 100\r\n\r\n", kResponseSuccess, false, 1000, 100, 100},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 7\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 9-3/1000\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-1/*\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.0 400 B\r\n\r\n", kHttpBadRequest, true, 0, 0, 0},
      {"HTTP/1.1 403 F\r\n\r\n", kHttpForbidden, false, 0, 0, 0},
      {"HTTP/1.1 410 G\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.1 503 U\r\n\r\n", kResponseIncomplete, false, 0, 0, 0},
      {"HTTP/1.0 504 T\r\n\r\n", kHttpGatewayTimeout, false, 0, 0, 0},
      {"HTTP/1.1 506 V\r\n\r\n", kHttpVariantNegotiates, false, 0, 0, 0},
      {"HTTP/1.1 500 E\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"http/1.1 200 OK\r\n\r\n", kUriFailed, false, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", kResponseIncomplete, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    HttpResponse response;
    int32_t answer = ParseHttpResponse(c.header, static_cast<uint32_t>(std::strlen(c.header)), &response);
    ASSERT_EQ(answer, c.answer) << c.header;
    if (answer != kResponseSuccess) continue;
    EXPECT_EQ(response.close, c.close) << c.header;
    EXPECT_EQ(response.totalSize, c.total) << c.header;
    EXPECT_EQ(response.rangeOffset, c.rangeOffset) << c.header;
    EXPECT_EQ(response.rangeLength, c.rangeLength) << c.header;
  }
}

TEST(HttpRedirectTest, ResolvesAndEscapesLocations) {
  const struct { const char* current, *location; int32_t result; const char* next; } cases[] = {
      {"http://h/a", "http://g/a b\"c'*<>[]^`{|}", kUriOk, "http://g/a%20b%22c%27%2A%3C%3E%5B%5D%5E%60%7B%7C%7D"},
      {"http://h/a", "http://g/100%%/%41", kUriOk, "http://g/100%25/%41"},
      {"http://u:p@h:81/a", "/b?x", kUriOk, "http://u:p@h:81/b?x"},
      {"http://u:p@h:81/a", "http://h:81/c", kUriOk, "http://u:p@h:81/c"},
      {"http://u:p@h:81/a", "http://h:82/c", kUriOk, "http://h:82/c"},
      {"http://u:p@h:81/a", "http://other:81/c", kUriOk, "http://other:81/c"},
      {"http://h/a", "", kUriFailed, ""},
      {"http://h/a", "https://h/a", kUriNotSupported, ""},
      {"http://h/a", "b/c", kUriNotSupported, ""},
  };
  for (const auto& c : cases) {
    char next[kHttpUrlCapacity];
    TextSpan location{c.location, static_cast<uint32_t>(std::strlen(c.location))};
    ASSERT_EQ(ResolveLocation(c.current, location, next, sizeof next), c.result) << c.location;
    if (c.result != kUriOk) continue;
    ASSERT_TRUE(EscapeLocation(next, sizeof next));
    EXPECT_STREQ(next, c.next);
  }
  // Escaping that would outgrow the buffer stops inside it.
  std::string spaces = "http://h/" + std::string(2000, ' ');
  char url[kHttpUrlCapacity + 16];
  std::memset(url, 'Z', sizeof url);
  std::strcpy(url, spaces.c_str());
  EXPECT_FALSE(EscapeLocation(url, kHttpUrlCapacity));
  EXPECT_LT(std::strlen(url), kHttpUrlCapacity);
  EXPECT_EQ(url[kHttpUrlCapacity], 'Z');
}

}  // namespace
}  // namespace VexaHttp
