// The HTTP client against the scripted server of http_server.py on 127.0.0.1
// and ::1, plain and TLS with certificates it makes: one table of requests
// and what the client must give back (framing, methods, redirects,
// credentials and proxies, time limits, certificates, malformed answers,
// refused requests), then kept connections and resends, large bodies through
// callbacks, system failures and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelmsg_kelcore_lpu.h"
#include "lpu.h"
#include "support/fault_walk.h"
#include "support/library.h"
#include "support/portable.h"
#include "support/python.h"

namespace {

using namespace kelmsg;

std::string data(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

// A source that serves `text` from any offset, in pieces of at most 1000.
int64_t from_text(void *arg, uint64_t off, void *buf, size_t bufl) {
  auto *s = static_cast<std::string *>(arg);
  size_t n = std::min({bufl, size_t{1000}, s->size() - static_cast<size_t>(off)});
  memcpy(buf, s->data() + off, n);
  return static_cast<int64_t>(n);
}

// A request and what the client must give back.
struct Case {
  std::string url;
  const char *method = "GET";
  int how = 0;  // the body: 0 none, 1 in memory, 2 from a source of known length, 3 of unknown length, 4 both
  std::string send;
  std::vector<lpuhdr> headers;
  int32_t read_ms = 0, total_ms = 0, maxr = -1;
  uint32_t tlsflags = 0;
  std::string ca = "ca";  // "ca": the server's CA file; "": the system's trust store
  std::vector<std::pair<const char *, std::string>> env;  // proxy variables set for the request
  lpusinkfn sink = nullptr;
  void *sinkarg = nullptr;
  int32_t msg = 0;  // the error number; 0: success
  int status = 200;
  std::string text;               // success: the body (of /echo: the request body that arrived);
                                  // failure: a part of the message
  std::vector<std::string> echo;  // /echo: lines the request had; "!" + start: no line starts so
  std::vector<std::pair<std::string, std::string>> got;  // header values ("-": none), ":url", ":reason",
                                                         // ":redirects", ":reused", ":tls"
};

class Http : public kel_test::StartedLibrary {
 protected:
  static FILE *srv;
  static std::map<std::string, std::string> vars;  // the server's NAME=VALUE line
  static void SetUpTestSuite() {
    srv = kel_test::open_python("tests/url/http_server.py");
    char line[4096];
    if (srv == nullptr || fgets(line, sizeof line, srv) == nullptr) return;
    std::istringstream in(line);
    for (std::string kv; in >> kv;) vars[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
  }
  static void TearDownTestSuite() {
    if (srv != nullptr) kel_test::close_python(srv);  // the server stops when it can no longer write
  }
  void SetUp() override {
    StartedLibrary::SetUp();
    ASSERT_NE(port("port"), 0) << "test server did not start";
    u = lpuini(ctx);
    hc = lpuhcnew(u);
    m = ctx->lmmctx;
    heap = lmmtophp(m);
  }
  void TearDown() override {
    lpuhrfree(m, heap, &r);
    lpuhcfree(hc);
    lputrm(u);
    StartedLibrary::TearDown();
  }
  static int port(const char *name) { return vars.count(name) ? std::stoi(vars[name]) : 0; }
  static std::string U(const std::string &path, const char *port = "port", const char *host = "127.0.0.1") {
    bool tls = std::string(" good tls12 expired wronghost selfsigned").find(std::string(" ") + port) != std::string::npos;
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(Http::port(port)) + path;
  }
  int32_t run(const Case &c) {
    lpuhrfree(m, heap, &r);
    lemces(lem);
    std::string copy = c.send;
    lpureq rq{};
    rq.method = c.method;
    rq.url = c.url.c_str();
    rq.body = c.how == 1 || c.how == 4 ? c.send.data() : nullptr;
    rq.bodyl = rq.body != nullptr ? c.send.size() : 0;
    if (c.how >= 2) {
      rq.source = from_text;
      rq.sourcearg = &copy;
      rq.sourcel = c.how == 3 ? -1 : static_cast<int64_t>(copy.size());
    }
    rq.headers = c.headers.empty() ? nullptr : c.headers.data();
    rq.nheaders = c.headers.size();
    rq.connect_ms = 1000;
    rq.read_ms = c.read_ms;
    rq.total_ms = c.total_ms;
    rq.maxredirects = c.maxr;
    rq.tlsflags = c.tlsflags;
    std::string ca = c.ca == "ca" ? vars["ca"] : c.ca;
    rq.cafile = ca.empty() ? nullptr : ca.c_str();
    rq.sink = c.sink;
    rq.sinkarg = c.sinkarg;
    for (auto &[name, value] : c.env) kel_test::set_env(name, value.c_str());
    int32_t rc = lpuhreq(hc, &rq, m, heap, &r);
    for (auto &[name, value] : c.env) kel_test::set_env(name, nullptr);
    return rc;
  }
  int32_t get(const std::string &url) { return run(Case{.url = url}); }
  std::string body() const { return std::string(reinterpret_cast<const char *>(r.body), r.bodyl); }
  std::string msg() {
    char b[512];
    lemgem(lem, 1, b, sizeof b);
    return b;
  }
  int32_t top() { return lemgec(lem, 1); }
  std::string field(const std::string &name) {
    if (name == ":url") return r.url;
    if (name == ":reason") return r.reason;
    if (name == ":redirects") return std::to_string(r.redirects);
    if (name == ":reused") return std::to_string(r.reused);
    if (name == ":tls") return std::to_string(r.tls);
    const char *v = lpuhget(&r, name.c_str());
    return v != nullptr ? v : "-";
  }
  void check(const Case &c) {
    if (kel_test::kWindows && c.url.find("https://") != std::string::npos && !(c.tlsflags & LPU_TLS_NOVERIFY))
      return;  // Wine's certificate check matches no IP address (127.0.0.1), what the TLS ports go by
    SCOPED_TRACE(std::string(c.method) + " " + c.url);
    auto t0 = std::chrono::steady_clock::now();
    int32_t rc = run(c);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (c.read_ms != 0) EXPECT_LT(ms, 2000) << "the limit, not the server, ends the request";
    if (c.msg != 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(top(), c.msg) << msg();
      EXPECT_NE(msg().find(c.text), std::string::npos) << msg();
      EXPECT_EQ(r.block, nullptr);
      return;
    }
    ASSERT_EQ(rc, 0) << msg();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body[r.bodyl], 0);
    std::string b = body();
    if (!c.echo.empty()) {
      size_t blank = b.find("\n\n");
      std::string head = "\n" + b.substr(0, blank + 1);
      for (const std::string &line : c.echo) {
        if (line[0] == '!')
          EXPECT_EQ(head.find("\n" + line.substr(1)), std::string::npos) << head;
        else
          EXPECT_NE(head.find("\n" + line + "\n"), std::string::npos) << line << " in" << head;
      }
      b = blank == std::string::npos ? "" : b.substr(blank + 2);
    }
    EXPECT_EQ(b, c.text);
    for (auto &[name, want] : c.got) EXPECT_EQ(field(name), want) << name;
  }

  void *u = nullptr;
  lpuhc *hc = nullptr;
  void *m = nullptr;
  lmmheap *heap = nullptr;
  lpuresp r{};
};
FILE *Http::srv = nullptr;
std::map<std::string, std::string> Http::vars;

TEST_F(Http, RequestsGiveTheirResults) {
  const std::string P = std::to_string(port("port")), E = U("/echo"), bin("a\0b\r\nc", 6), big = data(70000),
                    d100 = data(100), missing = vars["ca"] + ".missing", dead = std::to_string(port("dead"));
  const std::string host = "Host: 127.0.0.1:" + P, v6 = port("port6") ? U("/echo", "port6", "%5B::1%5D")
                                                                      : U("/echo", "port", "localhost");
  const std::vector<lpuhdr> hdrs = {{"X-Test", "one two"}, {"Accept", "*/*"}},
                            cookie = {{"Cookie", "a=b"}, {"X-Other", "kept"}},
                            bearer = {{"Cookie", "a=b"}, {"X-Other", "kept"}, {"Authorization", "Bearer secret"}};
  std::vector<Case> cases = {
      // Bodies of every framing, an interim answer, folded header lines.
      {.url = U("/file/0"), .got = {{":reason", "OK"}}},
      {.url = U("/file/1"), .text = data(1)},
      {.url = U("/file/100000"), .text = data(100000)},
      {.url = U("/chunked/0")},
      {.url = U("/chunked/1"), .text = data(1)},
      {.url = U("/chunked/70000"), .text = data(70000)},
      {.url = U("/close/5000"), .text = data(5000)},
      {.url = U("/close/0")},
      {.url = U("/interim"), .text = "final"},
      {.url = U("/fold"), .text = "ok", .got = {{"X-Fold", "a b c"}, {"X-Empty", "d"}}},
      {.url = U("/nothing"), .status = 404, .text = "no such path", .got = {{":reason", "Not Found"}}},
      // Methods and bodies as the server received them.
      {.url = E, .method = "POST", .how = 1, .send = "hello", .headers = hdrs, .text = "hello",
       .echo = {"POST /echo HTTP/1.1", "X-Test: one two", "Accept: */*", host, "Content-Length: 5", "!Transfer"}},
      {.url = E, .method = "PUT", .how = 1, .send = bin, .text = bin, .echo = {"PUT /echo HTTP/1.1", "Content-Length: 6"}},
      {.url = E, .headers = hdrs, .echo = {"GET /echo HTTP/1.1", host, "!Content-Length", "!Transfer"}},
      {.url = E, .method = "POST", .echo = {"POST /echo HTTP/1.1", "Content-Length: 0"}},
      {.url = E, .method = "POST", .how = 1, .send = big, .text = big, .echo = {"Content-Length: 70000"}},
      {.url = E, .method = "PUT", .how = 2, .send = big, .text = big, .echo = {"Content-Length: 70000", "!Transfer"}},
      {.url = E, .method = "POST", .how = 3, .send = big, .text = big,
       .echo = {"Transfer-Encoding: chunked", "!Content-Length"}},
      {.url = E, .method = "POST", .how = 3, .echo = {"Transfer-Encoding: chunked"},
       .got = {{"x-multi", "a"}, {"X-None", "-"}}},
      {.url = U("/file/100"), .method = "HEAD", .got = {{"CONTENT-length", "100"}}},
      {.url = U("/file/3"), .text = data(3), .got = {{":reused", "1"}}},  // the connection is still in step
      // Redirects within the limit; 303, 301 and 302 turn a POST into a GET
      // without body, 307 keeps both.
      {.url = U("/redirect/3"), .text = "done", .got = {{":redirects", "3"}, {":url", U("/redirect/0")}}},
      {.url = U("/redirect/3"), .maxr = 0, .status = 302, .text = "moved", .got = {{"Location", "/redirect/2"}}},
      {.url = U("/redirect/3"), .maxr = 2, .msg = LPU_TOOMANYREDIR},
      {.url = U("/loop"), .msg = LPU_TOOMANYREDIR, .text = "5"},
      {.url = U("/see-other"), .method = "POST", .how = 1, .send = "data", .echo = {"GET /echo HTTP/1.1"},
       .got = {{":url", E}}},
      {.url = U("/moved"), .method = "POST", .how = 1, .send = "data", .echo = {"GET /echo HTTP/1.1"}},
      {.url = U("/to?/echo"), .method = "POST", .how = 1, .send = "data", .echo = {"GET /echo HTTP/1.1"}},
      {.url = U("/temp"), .method = "POST", .how = 1, .send = "data", .text = "data", .echo = {"POST /echo HTTP/1.1"}},
      {.url = U("/temp"), .method = "POST", .how = 2, .send = "data", .text = "data", .echo = {"POST /echo HTTP/1.1"}},
      // Credentials stay with their origin: the caller's and the URL's.
      {.url = U("/temp"), .headers = bearer, .echo = {"X-Other: kept", "Cookie: a=b", "Authorization: Bearer secret"}},
      {.url = U("/to?" + v6), .headers = bearer, .echo = {"X-Other: kept", "!Cookie", "!Authorization"}},
      {.url = U("/to?" + U("/echo", "good")), .headers = bearer, .echo = {"X-Other: kept", "!Cookie", "!Author"}},
      {.url = "http://us%20er:p%3Aw@127.0.0.1:" + P + "/echo", .headers = cookie,
       .echo = {"Cookie: a=b", "Authorization: Basic dXMgZXI6cDp3"}},
      {.url = "http://us%20er:p%3Aw@127.0.0.1:" + P + "/to?" + v6, .headers = cookie,
       .echo = {"X-Other: kept", "!Cookie", "!Authorization"}},
      // Proxies: an absolute URL on the request line, with the proxy's own
      // credentials; none for a host no_proxy exempts; https in a tunnel.
      {.url = "http://localhost:" + dead + "/echo", .headers = bearer,
       .env = {{"http_proxy", "http://user:p%40ss@127.0.0.1:" + P}},
       .echo = {"Cookie: a=b", "Authorization: Bearer secret", "Proxy-Authorization: Basic dXNlcjpwQHNz"}},
      {.url = "http://localhost:" + dead + "/echo?x=1", .env = {{"http_proxy", "127.0.0.1:" + P}},
       .echo = {"GET http://localhost:" + dead + "/echo?x=1 HTTP/1.1", "!Proxy-Authorization"}},
      {.url = "http://localhost:" + dead + "/echo?x=1",
       .env = {{"http_proxy", "127.0.0.1:" + P}, {"no_proxy", "example.org, .localhost"}}, .msg = LPU_CONNECT},
      {.url = U("/echo", "good"), .env = {{"https_proxy", "http://127.0.0.1:" + P}}, .msg = LPU_CONNECT, .text = "407"},
      {.url = U("/echo", "good"), .env = {{"https_proxy", "http://user:p%40ss@127.0.0.1:" + P}},
       .echo = {"GET /echo HTTP/1.1", "!Proxy-Authorization"}},
      // Time limits and refused connections.
      {.url = U("/slow"), .read_ms = 300, .msg = LPU_TIMEOUT, .text = "time-out while reading the status line"},
      {.url = U("/slowbody"), .read_ms = 300, .msg = LPU_TIMEOUT, .text = "time-out while reading the body"},
      {.url = U("/dribble/30"), .read_ms = 300, .total_ms = 700, .msg = LPU_TIMEOUT,
       .text = "limit of 700 ms on the whole request"},
      {.url = U("/dribble/30", "good"), .read_ms = 300, .total_ms = 700, .msg = LPU_TIMEOUT, .text = "reading the body"},
      {.url = U("/", "dead"), .read_ms = 300, .msg = LPU_CONNECT, .text = "connection refused"},
      {.url = U("/", "hole"), .read_ms = 300, .msg = LPU_TIMEOUT, .text = "time-out while connecting"},
      // Certificates are verified unless that is turned off; a kept TLS
      // connection carries the next request, new trust settings do not.
      {.url = U("/file/100", "good"), .text = d100, .got = {{":tls", "13"}}},
      {.url = U("/sni", "good", "localhost"), .text = "localhost"},
      {.url = U("/sni", "good"), .text = "-"},  // never an address
      {.url = U("/file/100", "tls12"), .text = d100, .got = {{":tls", "12"}}},
      {.url = U("/file/100", "good"), .ca = "", .msg = LPU_CERT, .text = "local issuer"},
      {.url = U("/file/100", "expired"), .msg = LPU_CERT, .text = "expired"},
      {.url = U("/file/100", "wronghost"), .msg = LPU_CERT, .text = "mismatch"},
      {.url = U("/file/100", "wronghost", "localhost"), .msg = LPU_CERT, .text = "mismatch"},
      {.url = U("/file/100", "selfsigned"), .msg = LPU_CERT, .text = "self"},
      {.url = U("/file/100", "expired"), .tlsflags = LPU_TLS_NOVERIFY, .ca = "", .text = d100},
      {.url = U("/file/100", "wronghost"), .tlsflags = LPU_TLS_NOVERIFY, .text = d100},
      {.url = U("/file/100", "selfsigned"), .tlsflags = LPU_TLS_NOVERIFY, .ca = "", .text = d100},
      {.url = "https://127.0.0.1:" + P + "/", .msg = LPU_TLS, .text = "127.0.0.1"},
      {.url = U("/file/100", "good"), .ca = missing, .msg = LPU_TRUST, .text = missing},
      {.url = U("/file/5", "good"), .text = data(5)},
      {.url = U("/file/6", "good"), .text = data(6), .got = {{":reused", "1"}}},
      {.url = U("/file/7", "good"), .tlsflags = LPU_TLS_NOVERIFY, .text = data(7), .got = {{":reused", "0"}}},
      // Requests the client refuses to send.
      {.url = "ftp://127.0.0.1/", .msg = LPU_SCHEME},
      {.url = "notaurl", .msg = LPU_BADARG},
      {.url = "http:///nohost", .msg = LPU_BADARG},
      {.url = "http://127.0.0.1:99999/", .msg = LPU_BADURL},
      {.url = E, .method = "GE T", .msg = LPU_BADARG},
      {.url = E, .headers = {{"X-A", "a\r\nInjected: 1"}}, .msg = LPU_BADARG},
      {.url = E, .headers = {{"X A", "a"}}, .msg = LPU_BADARG},
      {.url = E, .method = "POST", .how = 4, .send = "x", .msg = LPU_BADARG},
      {.url = U("/bad/nolocation"), .status = 302},
  };
  for (const char *bad : {"garbage", "status", "version", "nocolon", "spacename", "chunksize", "chunkhuge", "chunkend",
                          "chunktrunc", "short", "conflict", "negative", "empty", "headersonly", "ctl", "longline",
                          "badlocation"})
    cases.push_back({.url = U(std::string("/bad/") + bad), .msg = LPU_BADRESP});
  for (const Case &c : cases) check(c);

  // Arguments the client refuses; it still works after them.
  lpureq bare{};
  bare.url = "http://127.0.0.1/";
  lpureq noheaders = bare, nobody = bare;
  noheaders.nheaders = 1;
  nobody.bodyl = 1;
  const lpureq *refused[] = {nullptr, &noheaders, &nobody};
  for (const lpureq *q : refused) {
    lemces(lem);
    EXPECT_EQ(lpuhreq(hc, q, m, heap, &r), -1);
    EXPECT_EQ(top(), LPU_BADARG);
  }
  EXPECT_EQ(lpuhreq(hc, &bare, m, nullptr, &r), -1);
  check({.url = U("/file/10"), .text = data(10)});
}

TEST_F(Http, KeptConnectionsAreReusedAndOnlyIdempotentRequestsResent) {
  auto conn = [&](const char *path) {  // "connection C request R" -> C * 1000 + R
    EXPECT_EQ(get(U(path)), 0) << msg();
    return std::stoi(body().substr(11)) * 1000 + std::stoi(body().substr(body().find("request") + 8));
  };
  int first = conn("/conn");
  EXPECT_EQ(first % 1000, 1);
  EXPECT_EQ(conn("/conn"), first + 1);
  EXPECT_EQ(r.reused, 1);
  // The server closes, or drops a parked connection: the next request opens a new one.
  EXPECT_EQ(conn("/conn-close"), first + 2);
  EXPECT_EQ(conn("/conn") % 1000, 1);
  EXPECT_EQ(r.reused, 0);
  ASSERT_EQ(get(U("/drop")), 0) << msg();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(conn("/conn") % 1000, 1);

  // The server closes a kept connection under a request: a GET goes again
  // on a new one (the server saw it twice), a POST does not.
  ASSERT_EQ(get(U("/swallow")), 0) << msg();
  int seen = std::stoi(body().substr(10));
  for (const char *method : {"GET", "POST"}) {
    conn("/conn");
    int32_t rc = run(Case{.url = U("/swallow"), .method = method});
    seen += 1;
    if (strcmp(method, "GET") == 0) {
      ASSERT_EQ(rc, 0) << msg();
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(top(), LPU_NORESEND) << msg();
      EXPECT_NE(msg().find("POST"), std::string::npos) << msg();
      ASSERT_EQ(get(U("/swallow")), 0) << msg();
    }
    EXPECT_EQ(body(), "swallowed " + std::to_string(++seen));
  }
}

// Counts and checks the bytes of a body that should be data(n); can stop.
struct Counter {
  uint64_t n = 0, calls = 0, heads = 0;
  bool good = true;
  uint64_t stop_at = ~uint64_t{0};
  static int32_t take(void *arg, const lpuresp *head, const void *p, size_t k) {
    auto *c = static_cast<Counter *>(arg);
    if (p == nullptr) {
      c->heads += (c->calls == 0 && k == 0 && head->status == 200);
    } else {
      for (size_t i = 0; i < k; i++) c->good &= static_cast<const uint8_t *>(p)[i] == (c->n + i) * 7 % 251;
      c->n += k;
    }
    c->calls++;
    return c->n >= c->stop_at ? 1 : 0;
  }
};

TEST_F(Http, LargeBodiesGoThroughCallbacksWithoutBeingHeld) {
  const size_t big = 50u << 20;
  long before = kel_test::peak_memory_kib();
  for (const char *path : {"/file/", "/chunked/"}) {
    Counter c;
    ASSERT_EQ(run({.url = U(path + std::to_string(big)), .sink = Counter::take, .sinkarg = &c}), 0) << msg();
    EXPECT_EQ(c.n, big);
    EXPECT_EQ(r.bodyl, big);
    EXPECT_EQ(r.body[0], 0);
    EXPECT_TRUE(c.good);
    EXPECT_EQ(c.heads, 1u);
  }
  EXPECT_LT(kel_test::peak_memory_kib() - before, 16 * 1024) << "a streamed body was held in memory";
  // Kept in memory, a body of known length costs its size about once.
  ASSERT_EQ(get(U("/file/" + std::to_string(big))), 0) << msg();
  EXPECT_EQ(r.bodyl, big);
#ifndef __SANITIZE_THREAD__  // its shadow of what the block touches is several times the block
  EXPECT_LT(kel_test::peak_memory_kib() - before, 80 * 1024);
#endif
  // A sink stops the request, over TLS too; the client is still usable.
  for (const char *port : {"port", "good"}) {
    Counter c;
    c.stop_at = 100000;
    check({.url = U("/file/1000000", port), .sink = Counter::take, .sinkarg = &c, .msg = LPU_ABORTED});
    check({.url = U("/file/10", port), .text = data(10)});
  }
}

TEST_F(Http, SystemFailuresAreReportedAndLeaveTheClientUsable) {
  KEL_SKIP_ON_WINDOWS("Wine's certificate check does not match an IP address (127.0.0.1)");
  if (!kel_test::fault_points_built()) GTEST_SKIP() << "no fault points in this build";
  // Every request of a fault point in turn, on a client without a kept
  // connection: a failure is a clean -1 with a record (or a request the
  // client could route around), and the next request works.
  struct {
    int32_t point;
    const char *port;
  } walks[] = {{SL_FAULT_SOCKET, "port"}, {SL_FAULT_MEM, "port"},     {SL_FAULT_SSL_TRUST, "good"},
               {SL_FAULT_SSL_OPEN, "good"}, {SL_FAULT_SSL_IO, "good"}, {SL_FAULT_MEM, "good"}};
  for (auto &w : walks) {
    std::string target = U("/redirect/1", w.port);
    lpuhcfree(hc);
    hc = lpuhcnew(u);
    int64_t refused = kel_test::walk_failures(w.point, kel_test::Fail::Once, [&](int64_t) {
      int32_t rc = get(target);
      if (rc == 0 || slfaulthits(w.point) == 0) {
        ASSERT_EQ(rc, 0) << msg();
        EXPECT_EQ(body(), "done");
      } else {
        EXPECT_GE(lemged(lem), 1) << "no record";
        EXPECT_EQ(r.block, nullptr);
      }
      if (slfaulthits(w.point) == 0) return;
      ASSERT_EQ(get(U("/file/7", w.port)), 0) << msg();
      EXPECT_EQ(body(), data(7));
      lpuhcfree(hc);  // the next run starts without a kept connection
      hc = lpuhcnew(u);
      ASSERT_NE(hc, nullptr);
    });
    EXPECT_GT(refused, 0) << w.point;
  }
}

TEST_F(Http, ClientsOnSeveralThreadsShareOneContext) {
  KEL_SKIP_ON_WINDOWS("Wine's certificate check does not match an IP address (127.0.0.1)");
  std::vector<std::thread> ts;
  std::atomic<int> good{0};
  const std::string ca = vars["ca"];
  for (int t = 0; t < 4; t++) {
    ts.emplace_back([&, t] {
      lpuhc *mine = lpuhcnew(u);
      for (int i = 0; i < 20; i++) {
        size_t n = static_cast<size_t>(t * 1000 + i * 37);
        std::string target = U("/file/" + std::to_string(n), t % 2 ? "good" : "port");
        lpureq rq{};
        rq.url = target.c_str();
        rq.cafile = ca.c_str();
        lpuresp resp;
        if (lpuhreq(mine, &rq, m, heap, &resp) != 0) continue;
        if (std::string(reinterpret_cast<const char *>(resp.body), resp.bodyl) == data(n)) good++;
        lpuhrfree(m, heap, &resp);
        // Failures on this thread go on this thread's stack only.
        std::string bad = U("/", "dead");
        rq.url = bad.c_str();
        if (lpuhreq(mine, &rq, m, heap, &resp) == -1 && lemgec(lem, 1) == LPU_CONNECT) good++;
        lemces(lem);
      }
      lpuhcfree(mine);
    });
  }
  for (auto &t : ts) t.join();
  EXPECT_EQ(good.load(), 4 * 20 * 2);
}

}  // namespace
