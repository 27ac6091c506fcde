// The HTTP client against a scripted server on 127.0.0.1 and ::1 started by
// the test (tests/url/http_server.py), plain and TLS with certificates it
// makes: bodies of every framing, methods, redirects, credentials across
// hosts, kept connections and resends, time limits, certificates, large
// bodies through callbacks, proxies, malformed responses and system failures.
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
#include <vector>

#include "kelmsg_kelcore_lpu.h"
#include "lpu.h"
#include "support/fault_walk.h"
#include "support/library.h"
#include "support/portable.h"
#include "support/python.h"

namespace {

using kel_test::Fail;
using kel_test::walk_failures;

#define kWineTls "Wine's certificate check does not match the IP address (127.0.0.1) the TLS ports use"

struct Server {
  FILE *p = nullptr;
  std::map<std::string, std::string> v;
  Server() {
    p = kel_test::open_python("tests/url/http_server.py");
    char line[4096];
    if (p == nullptr || fgets(line, sizeof line, p) == nullptr) return;
    std::istringstream in(line);
    for (std::string kv; in >> kv;) v[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
  }
  int port(const char *name) { return v.count(name) ? std::stoi(v[name]) : 0; }
};

// A request as the tests write it.
struct Req {
  std::string url;
  const char *method = "GET";
  std::string body;
  bool nobody = true;
  std::vector<lpuhdr> headers;
  int32_t read_ms = 0, total_ms = 0, maxr = -1;
  uint32_t tlsflags = 0;
  std::string cafile;
  lpusinkfn sink = nullptr;
  void *sinkarg = nullptr;
  lpusrcfn source = nullptr;
  void *sourcearg = nullptr;
  int64_t sourcel = -1;
};

std::string data(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

class Http : public kel_test::StartedLibrary {
 protected:
  static Server *srv;
  static void SetUpTestSuite() { srv = new Server; }
  static void TearDownTestSuite() {
    lcorectx *c = lpminit();
    void *uc = lpuini(c);
    lpuhc *h = lpuhcnew(uc);
    std::string quit = "http://127.0.0.1:" + std::to_string(srv->port("port")) + "/quit";
    lpureq rq{};
    rq.url = quit.c_str();
    lpuresp resp;
    if (lpuhreq(h, &rq, c->lmmctx, lmmtophp(c->lmmctx), &resp) == 0) lpuhrfree(c->lmmctx, lmmtophp(c->lmmctx), &resp);
    lpuhcfree(h);
    lputrm(uc);
    lpmterm(c);
    if (srv->p) kel_test::close_python(srv->p);
    delete srv;
  }
  void SetUp() override {
    StartedLibrary::SetUp();
    ASSERT_NE(srv->port("port"), 0) << "test server did not start";
    u = lpuini(ctx);
    hc = lpuhcnew(u);
    m = ctx->lmmctx;
    heap = lmmtophp(m);
    ca = srv->v["ca"];
  }
  void TearDown() override {
    lpuhrfree(m, heap, &r);
    lpuhcfree(hc);
    lputrm(u);
    kel_test::set_env("http_proxy", nullptr);
    kel_test::set_env("https_proxy", nullptr);
    kel_test::set_env("no_proxy", nullptr);
    StartedLibrary::TearDown();
  }
  std::string url(const std::string &path, const char *port = "port", const char *host = "127.0.0.1") {
    bool tls = strcmp(port, "port") != 0 && strcmp(port, "port6") != 0 && strcmp(port, "dead") != 0 &&
               strcmp(port, "hole") != 0;
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(srv->port(port)) + path;
  }
  int32_t run(const Req &q) {
    lpuhrfree(m, heap, &r);
    lemces(lem);
    lpureq rq{};
    rq.method = q.method;
    rq.url = q.url.c_str();
    rq.body = q.nobody ? nullptr : q.body.data();
    rq.bodyl = q.nobody ? 0 : q.body.size();
    rq.headers = q.headers.empty() ? nullptr : q.headers.data();
    rq.nheaders = q.headers.size();
    rq.connect_ms = 1000;
    rq.read_ms = q.read_ms;
    rq.total_ms = q.total_ms;
    rq.maxredirects = q.maxr;
    rq.tlsflags = q.tlsflags;
    rq.cafile = q.cafile.empty() ? nullptr : q.cafile.c_str();
    rq.sink = q.sink;
    rq.sinkarg = q.sinkarg;
    rq.source = q.source;
    rq.sourcearg = q.sourcearg;
    rq.sourcel = q.sourcel;
    return lpuhreq(hc, &rq, m, heap, &r);
  }
  int32_t get(const std::string &target) {
    Req q;
    q.url = target;
    q.cafile = ca;
    return run(q);
  }
  std::string body() const { return std::string(reinterpret_cast<const char *>(r.body), r.bodyl); }
  std::string first_line() const { return body().substr(0, body().find('\n')); }
  bool echoed(const std::string &line) const { return ("\n" + body()).find("\n" + line + "\n") != std::string::npos; }
  std::string msg() {
    char b[512];
    lemgem(lem, 1, b, sizeof b);
    return b;
  }
  int32_t top() { return lemgec(lem, 1); }

  void *u = nullptr;
  lpuhc *hc = nullptr;
  void *m = nullptr;
  lmmheap *heap = nullptr;
  lpuresp r{};
  std::string ca;
};
Server *Http::srv = nullptr;

TEST_F(Http, BodiesOfEveryFramingAndFoldedHeaders) {
  struct {
    const char *path;
    size_t n;
  } rows[] = {{"/file/0", 0},      {"/file/1", 1},           {"/file/100000", 100000}, {"/chunked/0", 0},
              {"/chunked/1", 1},   {"/chunked/70000", 70000}, {"/close/5000", 5000},   {"/close/0", 0}};
  for (auto &row : rows) {
    ASSERT_EQ(get(url(row.path)), 0) << row.path << ": " << msg();
    EXPECT_EQ(r.status, 200) << row.path;
    EXPECT_STREQ(r.reason, "OK");
    EXPECT_EQ(body(), data(row.n)) << row.path;
    EXPECT_EQ(r.body[r.bodyl], 0);
  }
  ASSERT_EQ(get(url("/interim")), 0) << msg();
  EXPECT_EQ(body(), "final");
  // Folded lines join their field with one space, also an empty one.
  ASSERT_EQ(get(url("/fold")), 0) << msg();
  EXPECT_STREQ(lpuhget(&r, "X-Fold"), "a b c");
  EXPECT_STREQ(lpuhget(&r, "X-Empty"), "d");
  EXPECT_EQ(body(), "ok");
}

// A source that serves `text` from any offset, in pieces of at most 1000.
int64_t from_text(void *arg, uint64_t off, void *buf, size_t bufl) {
  auto *s = static_cast<std::string *>(arg);
  size_t n = std::min({bufl, size_t{1000}, s->size() - static_cast<size_t>(off)});
  memcpy(buf, s->data() + off, n);
  return static_cast<int64_t>(n);
}

TEST_F(Http, MethodsHeadersAndBodies) {
  std::string bin("a\0b\r\nc", 6), big = data(70000);
  struct {
    const char *method;
    std::string body;
    bool nobody;
    int how;  // 0 in memory, 1 source of known length, 2 source of unknown length (chunked)
  } rows[] = {{"POST", "hello", false, 0}, {"PUT", bin, false, 0}, {"GET", "", true, 0}, {"POST", "", true, 0},
              {"POST", big, false, 0},     {"PUT", big, false, 1}, {"POST", big, false, 2}, {"POST", "", false, 2}};
  for (auto &row : rows) {
    Req q;
    q.url = url("/echo");
    q.method = row.method;
    q.headers = {{"X-Test", "one two"}, {"Accept", "*/*"}};
    std::string copy = row.body;
    if (row.how == 0) {
      q.body = row.body;
      q.nobody = row.nobody;
    } else {
      q.source = from_text;
      q.sourcearg = &copy;
      q.sourcel = row.how == 1 ? static_cast<int64_t>(copy.size()) : -1;
    }
    ASSERT_EQ(run(q), 0) << msg();
    EXPECT_EQ(first_line(), std::string(row.method) + " /echo HTTP/1.1");
    EXPECT_TRUE(echoed("X-Test: one two")) << body();
    EXPECT_TRUE(echoed("Host: 127.0.0.1:" + std::to_string(srv->port("port")))) << body();
    EXPECT_EQ(echoed("Content-Length: " + std::to_string(row.body.size())), strcmp(row.method, "GET") && row.how < 2);
    EXPECT_EQ(echoed("Transfer-Encoding: chunked"), row.how == 2);
    EXPECT_EQ(body().substr(body().find("\n\n") + 2), row.body) << row.method << " " << row.how;
  }
  EXPECT_STREQ(lpuhget(&r, "x-multi"), "a");
  EXPECT_STREQ(lpuhget(&r, "CONTENT-LENGTH"), std::to_string(r.bodyl).c_str());
  EXPECT_EQ(lpuhget(&r, "X-None"), nullptr);

  Req head;
  head.url = url("/file/100");
  head.method = "HEAD";
  ASSERT_EQ(run(head), 0) << msg();
  EXPECT_EQ(r.bodyl, 0u);
  EXPECT_STREQ(lpuhget(&r, "Content-Length"), "100");
  ASSERT_EQ(get(url("/file/3")), 0) << msg();  // the connection is still in step
  EXPECT_EQ(body(), data(3));
  EXPECT_EQ(r.reused, 1);
  ASSERT_EQ(get(url("/nothing")), 0);
  EXPECT_EQ(r.status, 404);
  EXPECT_STREQ(r.reason, "Not Found");
}

TEST_F(Http, RedirectsAreFollowedWithinTheLimit) {
  ASSERT_EQ(get(url("/redirect/3")), 0) << msg();
  EXPECT_EQ(body(), "done");
  EXPECT_EQ(r.redirects, 3);
  EXPECT_EQ(std::string(r.url), url("/redirect/0"));
  Req q;
  q.url = url("/redirect/3");
  q.maxr = 0;
  ASSERT_EQ(run(q), 0);  // not followed
  EXPECT_EQ(r.status, 302);
  EXPECT_STREQ(lpuhget(&r, "Location"), "/redirect/2");
  EXPECT_EQ(body(), "moved");
  q.maxr = 2;
  EXPECT_EQ(run(q), -1);
  EXPECT_EQ(top(), kelmsg::LPU_TOOMANYREDIR);
  EXPECT_EQ(r.block, nullptr);
  EXPECT_EQ(get(url("/loop")), -1);
  EXPECT_EQ(top(), kelmsg::LPU_TOOMANYREDIR);
  EXPECT_NE(msg().find("5"), std::string::npos) << msg();

  // 303, 301 and 302 turn a POST into a GET without body; 307 keeps both,
  // from a source too.
  std::string text = "data";
  Req post;
  post.method = "POST";
  post.body = text;
  post.nobody = false;
  for (const char *path : {"/see-other", "/moved", "/to?/echo"}) {
    post.url = url(path);
    ASSERT_EQ(run(post), 0) << msg();
    EXPECT_EQ(first_line(), "GET /echo HTTP/1.1") << path;
    EXPECT_EQ(std::string(r.url), url("/echo"));
  }
  post.url = url("/temp");
  for (bool source : {false, true}) {
    post.source = source ? from_text : nullptr;
    post.sourcearg = &text;
    post.sourcel = 4;
    post.nobody = source;
    ASSERT_EQ(run(post), 0) << msg();
    EXPECT_EQ(first_line(), "POST /echo HTTP/1.1");
    EXPECT_EQ(body().substr(body().find("\n\n") + 2), "data");
  }
}

TEST_F(Http, CredentialsStayWithTheirOrigin) {
  KEL_SKIP_ON_WINDOWS(kWineTls);
  std::string v6 = srv->port("port6") ? url("/echo", "port6", "%5B::1%5D") : url("/echo", "port", "localhost");
  std::string p = std::to_string(srv->port("port"));
  struct {
    std::string target;
    std::string proxy;  // http_proxy, or empty
    bool keeps;         // the caller's Authorization and Cookie arrive
    const char *basic;  // the Authorization from the URL that arrives, or null
    const char *proxyauth;
  } rows[] = {
      {url("/temp"), "", true, nullptr, nullptr},                          // same origin
      {url("/to?" + v6), "", false, nullptr, nullptr},                     // 127.0.0.1 -> [::1]
      {url("/to?" + url("/echo", "good")), "", false, nullptr, nullptr},  // -> https, another port
      {"http://us%20er:p%3Aw@127.0.0.1:" + p + "/echo", "", true, "dXMgZXI6cDp3", nullptr},
      {"http://us%20er:p%3Aw@127.0.0.1:" + p + "/to?" + v6, "", false, nullptr, nullptr},
      {"http://localhost:" + std::to_string(srv->port("dead")) + "/echo", "http://user:p%40ss@127.0.0.1:" + p, true,
       nullptr, "dXNlcjpwQHNz"},
  };
  for (auto &row : rows) {
    if (!row.proxy.empty()) kel_test::set_env("http_proxy", row.proxy.c_str());
    Req q;
    q.url = row.target;
    q.cafile = ca;
    q.headers = {{"Cookie", "a=b"}, {"X-Other", "kept"}};
    if (!row.basic) q.headers.push_back({"Authorization", "Bearer secret"});
    ASSERT_EQ(run(q), 0) << row.target << ": " << msg();
    kel_test::set_env("http_proxy", nullptr);
    EXPECT_TRUE(echoed("X-Other: kept")) << row.target;
    EXPECT_EQ(echoed("Cookie: a=b"), row.keeps) << row.target << "\n" << body();
    EXPECT_EQ(body().find("Bearer secret") != std::string::npos, row.keeps && !row.basic) << row.target;
    EXPECT_EQ(echoed(std::string("Authorization: Basic ") + (row.basic ? row.basic : "")), row.basic != nullptr);
    EXPECT_EQ(echoed(std::string("Proxy-Authorization: Basic ") + (row.proxyauth ? row.proxyauth : "")),
              row.proxyauth != nullptr)
        << body();
  }
  // Through the proxy: an absolute URL on the request line, unless no_proxy
  // exempts the host; a proxy given without scheme.
  std::string target = "http://localhost:" + std::to_string(srv->port("dead")) + "/echo?x=1";
  kel_test::set_env("http_proxy", ("127.0.0.1:" + p).c_str());
  ASSERT_EQ(get(target), 0) << msg();
  EXPECT_EQ(first_line(), "GET " + target + " HTTP/1.1");
  EXPECT_EQ(body().find("Proxy-Authorization"), std::string::npos) << body();
  kel_test::set_env("no_proxy", "example.org, .localhost");
  EXPECT_EQ(get(target), -1);  // straight to the dead port
  EXPECT_EQ(top(), kelmsg::LPU_CONNECT);
  // https goes through a tunnel: the proxy's credentials go to the proxy.
  for (const char *proxy : {"http://127.0.0.1:", "http://user:p%40ss@127.0.0.1:"}) {
    kel_test::set_env("https_proxy", (proxy + p).c_str());
    int32_t rc = get(url("/echo", "good"));
    EXPECT_EQ(rc, strstr(proxy, "user") ? 0 : -1) << msg();
    if (rc == 0) EXPECT_FALSE(echoed("Proxy-Authorization: Basic dXNlcjpwQHNz")) << body();
    if (rc != 0) EXPECT_NE(msg().find("407"), std::string::npos) << msg();
  }
}

TEST_F(Http, KeptConnectionsAreReusedAndOnlyIdempotentRequestsResent) {
  ASSERT_EQ(get(url("/conn")), 0) << msg();
  std::string first = body();
  EXPECT_EQ(first.substr(first.find("request")), "request 1");
  ASSERT_EQ(get(url("/conn")), 0) << msg();
  EXPECT_EQ(r.reused, 1);
  EXPECT_EQ(body().substr(0, body().find(" request")), first.substr(0, first.find(" request")));
  EXPECT_EQ(body().substr(body().find("request")), "request 2");
  // The server closes: the next request opens a new connection.
  ASSERT_EQ(get(url("/conn-close")), 0) << msg();
  ASSERT_EQ(get(url("/conn")), 0) << msg();
  EXPECT_EQ(r.reused, 0);
  EXPECT_EQ(body().substr(body().find("request")), "request 1");
  // The server drops a kept connection while it is parked.
  ASSERT_EQ(get(url("/drop")), 0) << msg();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(get(url("/conn")), 0) << msg();
  EXPECT_EQ(body().substr(body().find("request")), "request 1");

  // The server closes a kept connection under a request: a GET goes again
  // on a new one (the server saw it twice), a POST does not.
  ASSERT_EQ(get(url("/swallow")), 0) << msg();
  int seen = std::stoi(body().substr(10));
  for (const char *method : {"GET", "POST"}) {
    ASSERT_EQ(get(url("/conn")), 0) << msg();
    Req q;
    q.url = url("/swallow");
    q.method = method;
    int32_t rc = run(q);
    seen += 1;
    if (strcmp(method, "GET") == 0) {
      ASSERT_EQ(rc, 0) << msg();
      EXPECT_EQ(body(), "swallowed " + std::to_string(++seen));
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(top(), kelmsg::LPU_NORESEND) << msg();
      EXPECT_NE(msg().find("POST"), std::string::npos) << msg();
      ASSERT_EQ(get(url("/swallow")), 0) << msg();
      EXPECT_EQ(body(), "swallowed " + std::to_string(++seen));
    }
  }
}

TEST_F(Http, TimeLimitsAndRefusedConnections) {
  KEL_SKIP_ON_WINDOWS(kWineTls);
  struct {
    std::string target;
    int32_t read_ms, total_ms;
    int32_t msg;
    const char *text;
  } rows[] = {
      {url("/slow"), 300, 0, kelmsg::LPU_TIMEOUT, "time-out while reading the status line"},
      {url("/slowbody"), 300, 0, kelmsg::LPU_TIMEOUT, "time-out while reading the body"},
      {url("/dribble/30"), 300, 700, kelmsg::LPU_TIMEOUT, "limit of 700 ms on the whole request"},
      {url("/dribble/30", "good"), 300, 700, kelmsg::LPU_TIMEOUT, "reading the body"},
      {url("/", "dead"), 300, 0, kelmsg::LPU_CONNECT, "connection refused"},
      {url("/", "hole"), 300, 0, kelmsg::LPU_TIMEOUT, "time-out while connecting"},
  };
  for (auto &row : rows) {
    Req q;
    q.url = row.target;
    q.read_ms = row.read_ms;
    q.total_ms = row.total_ms;
    q.cafile = ca;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run(q), -1) << row.target;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 2000) << row.target;  // the limit, not the server, ended it
    EXPECT_EQ(top(), row.msg) << row.target << ": " << msg();
    EXPECT_NE(msg().find(row.text), std::string::npos) << msg();
  }
}

TEST_F(Http, CertificatesAreVerifiedUnlessTurnedOff) {
  KEL_SKIP_ON_WINDOWS(kWineTls);
  std::string missing = ca + ".missing";
  struct {
    std::string target;
    const char *cafile;  // "ca", "none" (the system's store) or a path
    uint32_t flags;
    int32_t msg;  // 0: success
    const char *text;
  } rows[] = {
      {url("/file/100", "good"), "ca", 0, 0, "13"},
      {url("/sni", "good", "localhost"), "ca", 0, 0, "localhost"},
      {url("/sni", "good"), "ca", 0, 0, "-"},  // never an address
      {url("/file/100", "tls12"), "ca", 0, 0, "12"},
      {url("/file/100", "good"), "none", 0, kelmsg::LPU_CERT, "local issuer"},
      {url("/file/100", "expired"), "ca", 0, kelmsg::LPU_CERT, "expired"},
      {url("/file/100", "wronghost"), "ca", 0, kelmsg::LPU_CERT, "mismatch"},
      {url("/file/100", "wronghost", "localhost"), "ca", 0, kelmsg::LPU_CERT, "mismatch"},
      {url("/file/100", "selfsigned"), "ca", 0, kelmsg::LPU_CERT, "self"},
      {url("/file/100", "expired"), "none", LPU_TLS_NOVERIFY, 0, "13"},
      {url("/file/100", "wronghost"), "ca", LPU_TLS_NOVERIFY, 0, "13"},
      {url("/file/100", "selfsigned"), "none", LPU_TLS_NOVERIFY, 0, "13"},
      {"https://127.0.0.1:" + std::to_string(srv->port("port")) + "/", "ca", 0, kelmsg::LPU_TLS, "127.0.0.1"},
      {url("/file/100", "good"), missing.c_str(), 0, kelmsg::LPU_TRUST, missing.c_str()},
  };
  for (auto &row : rows) {
    Req q;
    q.url = row.target;
    q.tlsflags = row.flags;
    q.cafile = strcmp(row.cafile, "ca") == 0 ? ca : strcmp(row.cafile, "none") == 0 ? "" : row.cafile;
    int32_t rc = run(q);
    if (row.msg != 0) {
      EXPECT_EQ(rc, -1) << row.target;
      EXPECT_EQ(top(), row.msg) << row.target << ": " << msg();
      EXPECT_NE(msg().find(row.text), std::string::npos) << row.target << ": " << msg();
      continue;
    }
    ASSERT_EQ(rc, 0) << row.target << ": " << msg();
    std::string want = strcmp(row.text, "12") && strcmp(row.text, "13") ? row.text : data(100);
    EXPECT_EQ(body(), want) << row.target;
    if (want == data(100)) EXPECT_EQ(r.tls, std::stoi(row.text)) << row.target;
  }
  // A kept TLS connection carries the next request; new trust settings do not.
  ASSERT_EQ(get(url("/file/5", "good")), 0) << msg();
  ASSERT_EQ(get(url("/file/6", "good")), 0) << msg();
  EXPECT_EQ(r.reused, 1);
  EXPECT_EQ(body(), data(6));
  Req q;
  q.url = url("/file/7", "good");
  q.tlsflags = LPU_TLS_NOVERIFY;
  ASSERT_EQ(run(q), 0) << msg();
  EXPECT_EQ(r.reused, 0);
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
  KEL_SKIP_ON_WINDOWS(kWineTls);
  const size_t big = 50u << 20;
  long before = kel_test::peak_memory_kib();
  for (const char *path : {"/file/", "/chunked/"}) {
    Counter c;
    Req q;
    q.url = url(path + std::to_string(big));
    q.sink = Counter::take;
    q.sinkarg = &c;
    ASSERT_EQ(run(q), 0) << msg();
    EXPECT_EQ(c.n, big);
    EXPECT_EQ(r.bodyl, big);
    EXPECT_EQ(r.body[0], 0);
    EXPECT_TRUE(c.good);
    EXPECT_EQ(c.heads, 1u);
  }
  EXPECT_LT(kel_test::peak_memory_kib() - before, 16 * 1024) << "a streamed body was held in memory";
  // Kept in memory, a body of known length costs its size about once.
  ASSERT_EQ(get(url("/file/" + std::to_string(big))), 0) << msg();
  EXPECT_EQ(r.bodyl, big);
#ifndef __SANITIZE_THREAD__  // its shadow of what the block touches is several times the block
  EXPECT_LT(kel_test::peak_memory_kib() - before, 80 * 1024);
#endif
  // A sink stops the request, over TLS too; the client is still usable.
  for (const char *port : {"port", "good"}) {
    Counter c;
    c.stop_at = 100000;
    Req q;
    q.url = url("/file/1000000", port);
    q.cafile = ca;
    q.sink = Counter::take;
    q.sinkarg = &c;
    EXPECT_EQ(run(q), -1);
    EXPECT_EQ(top(), kelmsg::LPU_ABORTED) << msg();
    EXPECT_EQ(r.block, nullptr);
    ASSERT_EQ(get(url("/file/10", port)), 0) << msg();
    EXPECT_EQ(body(), data(10));
  }
}

TEST_F(Http, MalformedResponsesAndRequestsGiveErrors) {
  const char *bad[] = {"garbage", "status", "version",    "nocolon", "spacename",
                       "chunksize", "chunkhuge", "chunkend", "chunktrunc", "short", "conflict",
                       "negative", "empty",   "headersonly", "ctl",     "longline",   "badlocation"};
  for (const char *name : bad) {
    EXPECT_EQ(get(url(std::string("/bad/") + name)), -1) << name;
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(top(), kelmsg::LPU_BADRESP) << name << ": " << msg();
  }
  EXPECT_EQ(get(url("/bad/nolocation")), 0) << msg();
  EXPECT_EQ(r.status, 302);
  // Requests the client refuses to send.
  std::string text = "x";
  struct {
    std::string target;
    const char *method;
    lpuhdr h;
    bool both;  // a body and a source
    int32_t msg;
  } reqs[] = {
      {"ftp://127.0.0.1/", "GET", {}, false, kelmsg::LPU_SCHEME},
      {"notaurl", "GET", {}, false, kelmsg::LPU_BADARG},
      {"http:///nohost", "GET", {}, false, kelmsg::LPU_BADARG},
      {"http://127.0.0.1:99999/", "GET", {}, false, kelmsg::LPU_BADURL},
      {url("/echo"), "GE T", {}, false, kelmsg::LPU_BADARG},
      {url("/echo"), "GET", {"X-A", "a\r\nInjected: 1"}, false, kelmsg::LPU_BADARG},
      {url("/echo"), "GET", {"X A", "a"}, false, kelmsg::LPU_BADARG},
      {url("/echo"), "POST", {}, true, kelmsg::LPU_BADARG},
  };
  for (auto &q : reqs) {
    Req rq;
    rq.url = q.target;
    rq.method = q.method;
    if (q.h.name) rq.headers = {q.h};
    if (q.both) {
      rq.body = text;
      rq.nobody = false;
      rq.source = from_text;
      rq.sourcearg = &text;
    }
    EXPECT_EQ(run(rq), -1) << q.target;
    EXPECT_EQ(top(), q.msg) << q.target << ": " << msg();
  }
  // Arguments the client refuses.
  lpureq bare{};
  bare.url = "http://127.0.0.1/";
  lpureq noheaders = bare, nobody = bare;
  noheaders.nheaders = 1;
  nobody.bodyl = 1;
  const lpureq *refused[] = {nullptr, &noheaders, &nobody};
  for (const lpureq *q : refused) {
    lemces(lem);
    EXPECT_EQ(lpuhreq(hc, q, m, heap, &r), -1);
    EXPECT_EQ(top(), kelmsg::LPU_BADARG);
  }
  EXPECT_EQ(lpuhreq(hc, &bare, m, nullptr, &r), -1);
  ASSERT_EQ(get(url("/file/10")), 0) << msg();  // the client still works
  EXPECT_EQ(body(), data(10));
}

TEST_F(Http, SystemFailuresAreReportedAndLeaveTheClientUsable) {
  KEL_SKIP_ON_WINDOWS(kWineTls);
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
    std::string target = url("/redirect/1", w.port);
    lpuhcfree(hc);
    hc = lpuhcnew(u);
    int64_t refused = walk_failures(w.point, Fail::Once, [&](int64_t) {
      int32_t rc = get(target);
      if (slfaulthits(w.point) == 0) {
        ASSERT_EQ(rc, 0) << msg();
        EXPECT_EQ(body(), "done");
        return;
      }
      if (rc == 0) {
        EXPECT_EQ(body(), "done");
      } else {
        EXPECT_GE(lemged(lem), 1) << "no record";
        EXPECT_EQ(r.block, nullptr);
      }
      ASSERT_EQ(get(url("/file/7", w.port)), 0) << msg();
      EXPECT_EQ(body(), data(7));
      lpuhcfree(hc);  // the next run starts without a kept connection
      hc = lpuhcnew(u);
      ASSERT_NE(hc, nullptr);
    });
    EXPECT_GT(refused, 0) << w.point;
  }
}

TEST_F(Http, ClientsOnSeveralThreadsShareOneContext) {
  KEL_SKIP_ON_WINDOWS(kWineTls);
  std::vector<std::thread> ts;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; t++) {
    ts.emplace_back([&, t] {
      lpuhc *mine = lpuhcnew(u);
      for (int i = 0; i < 20; i++) {
        size_t n = static_cast<size_t>(t * 1000 + i * 37);
        std::string target = url("/file/" + std::to_string(n), t % 2 ? "good" : "port");
        lpureq rq{};
        rq.url = target.c_str();
        rq.cafile = ca.c_str();
        lpuresp resp;
        if (lpuhreq(mine, &rq, m, heap, &resp) != 0) continue;
        if (std::string(reinterpret_cast<const char *>(resp.body), resp.bodyl) == data(n)) good++;
        lpuhrfree(m, heap, &resp);
        // Failures on this thread go on this thread's stack only.
        std::string bad = url("/", "dead");
        rq.url = bad.c_str();
        if (lpuhreq(mine, &rq, m, heap, &resp) == -1 && lemgec(lem, 1) == kelmsg::LPU_CONNECT) good++;
        lemces(lem);
      }
      lpuhcfree(mine);
    });
  }
  for (auto &t : ts) t.join();
  EXPECT_EQ(good.load(), 4 * 20 * 2);
}

}  // namespace
