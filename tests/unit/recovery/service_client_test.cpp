/*
 * Tests RecoveryClient against a scripted local HTTPS double. It covers the exact JSON body and
 * headers of each operation, how the status and reply body map to success or error text, and how
 * connection failures, stalled replies and trickling peers are bounded by the time limit. SetUp
 * resets the shared double before each test, so recorded requests and scripted replies never carry
 * over; a test that makes several calls either resets between them or scripts one reply per call,
 * used in order. The trickling test calls http::post directly so that it sees the transport's raw
 * result rather than the client's error text.
 */
#include "recovery/service_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "recovery/protocol.h"
#include "unit/recovery/recovery_double.h"

namespace zv::recovery {
namespace {

using nlohmann::json;
using zv::testing::RecoveryDouble;

// A 64-character device id that the default client's callback always returns; it appears verbatim
// as the device_id member of every expected body.
const std::string kDevice(64, 'd');
// Every failure to get a response must begin with this prefix and be followed by the transport's
// own text.
constexpr const char* kPrefix = "无法连接找回密码服务器：";

class ServiceClientTest : public ::testing::Test {
 protected:
  // The double is one process-wide instance, so without this reset the requests and replies of one
  // test would be seen by the next.
  void SetUp() override { service().reset(); }
  static RecoveryDouble& service() { return RecoveryDouble::instance(); }

  // The device-id callback always succeeds, so any failure in these tests comes from the wire, not
  // from reading the id.
  static RecoveryClient client(int timeoutMs = kServiceTimeoutMs) {
    return RecoveryClient(service().endpoint(), [] { return Result<std::string>(kDevice); }, timeoutMs);
  }
  // The one recorded request; checks what every request must look like on the wire.
  static json onlyRequest() {
    const json requests = service().requests();
    EXPECT_EQ(requests.size(), 1u);
    // After the count check has failed, returning an empty object lets the caller's body
    // comparison fail normally instead of indexing an empty array.
    if (requests.empty()) return json::object();
    const json& r = requests[0];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], protocol::kPath);
    std::multiset<std::string> names;
    for (const auto& h : r["headers"]) {
      std::string name = h[0].get<std::string>();
      // Names are lowercased before counting, so Content-Type and content-type count as one name
      // and a duplicate sent in two spellings is still caught.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      names.insert(name);
      const std::string value = h[1].get<std::string>();
      if (name == "content-type" || name == "accept") {
        EXPECT_EQ(value, "application/json") << name;
      } else if (name == "content-length") {
        // The size of std::string is a byte count, so for a body with Chinese text this compares
        // against UTF-8 bytes, not characters.
        EXPECT_EQ(value, std::to_string(r["body"].get<std::string>().size()));
      }
    }
    EXPECT_EQ(names.count("content-type"), 1u);
    EXPECT_EQ(names.count("accept"), 1u);
    EXPECT_EQ(names.count("content-length"), 1u);  // the length is known, never chunked
    // Nothing else of ours: what remains is what the transport itself must or may send.
    const std::set<std::string> allowed = {"host", "content-type", "accept", "content-length",
                                           "user-agent", "connection", "cache-control"};
    for (const auto& n : names) EXPECT_TRUE(allowed.count(n)) << "unexpected header " << n;
    return r;
  }
};

// Bodies are compared as exact strings, so key order (alphabetical here, action first), escaping
// and the absence of spaces all matter.
TEST_F(ServiceClientTest, EachOperationSendsItsExactBody) {
  const RecoveryClient c = client();
  const std::string fileID = "0123456789abcdef0123456789abcdef";
  const std::string secret = "AbJmFwBvClZgAxVsVjSsTbJlAq6005910254-_oldo";
  const std::string d = "\"device_id\":\"" + kDevice + "\"";

  ASSERT_TRUE(c.registerRecovery(fileID, "a&b@例子.com", secret).has_value());
  EXPECT_EQ(onlyRequest()["body"], "{\"action\":\"register_recovery\"," + d +
                                       ",\"email\":\"a\\u0026b@例子.com\",\"file_id\":\"" + fileID +
                                       "\",\"recovery_secret\":\"" + secret + "\"}");
  service().reset();

  ASSERT_TRUE(c.requestVIPLoginOTP("user@example.com").has_value());
  EXPECT_EQ(onlyRequest()["body"], "{\"action\":\"request_login_otp\"," + d + ",\"email\":\"user@example.com\"}");
  service().reset();

  ASSERT_TRUE(c.verifyVIPLoginOTP("user@example.com", "123456").has_value());
  EXPECT_EQ(onlyRequest()["body"],
            "{\"action\":\"verify_login_otp\"," + d + ",\"email\":\"user@example.com\",\"otp\":\"123456\"}");
  service().reset();

  ASSERT_TRUE(c.requestRecoveryOTP(fileID, "user@example.com", "C:\\Users\\张三\\<Docs>").has_value());
  EXPECT_EQ(onlyRequest()["body"], "{\"action\":\"request_otp\"," + d +
                                       ",\"email\":\"user@example.com\",\"file_id\":\"" + fileID +
                                       "\",\"folder_path\":\"C:\\\\Users\\\\张三\\\\\\u003cDocs\\u003e\"}");
  service().reset();

  // The secret has spaces on both sides to show that the client hands it back untrimmed.
  service().script(json::array({{{"status", 200}, {"body", R"({"ok":true,"recovery_secret":" s3cret "})"}}}));
  auto got = c.verifyRecoveryOTP(fileID, "user@example.com", "654321");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, " s3cret ");  // exactly as received
  EXPECT_EQ(onlyRequest()["body"], "{\"action\":\"verify_otp\"," + d + ",\"email\":\"user@example.com\",\"file_id\":\"" +
                                       fileID + "\",\"otp\":\"654321\"}");
}

// The cases pin the decision order. A body that is not a JSON object with a boolean ok and a
// string error gives the format message even on 502 or 503, so decoding comes before the status
// check. A 2xx status with ok true succeeds whatever error says or whatever follows the object.
// Otherwise the error text is used when present, else a message carrying the status; a non-2xx
// status fails even when ok is true.
TEST_F(ServiceClientTest, RepliesDecideTheOutcome) {
  struct Case {
    int status;
    std::string body;
    const char* error;  // nullptr: success
  } cases[] = {
      {200, R"({"ok":true})", nullptr},
      {201, R"({"ok":true,"error":"ignored when ok"})", nullptr},
      {299, R"({"ok":true} and then <b>anything</b>)", nullptr},
      {200, R"({"ok":false})", "找回密码服务器返回错误：200"},
      {200, R"({"ok":false,"error":"验证码错误"})", "验证码错误"},
      {500, R"({"ok":false,"error":"服务器内部错误"})", "服务器内部错误"},
      {500, R"({"ok":true,"error":"ok but 500"})", "ok but 500"},
      {404, R"({"ok":true})", "找回密码服务器返回错误：404"},
      {502, "<html><body>Bad Gateway</body></html>", "找回密码服务器返回格式无效。"},
      {200, "", "找回密码服务器返回格式无效。"},
      {503, "", "找回密码服务器返回格式无效。"},
      {200, R"({"ok":"true"})", "找回密码服务器返回格式无效。"},
      {200, R"({"ok":true,"error":404})", "找回密码服务器返回格式无效。"},
  };
  json script = json::array();
  // Every reply claims text/html, so success cannot depend on a JSON content type; only the body
  // and status are judged.
  for (const Case& c : cases) script.push_back({{"status", c.status}, {"body", c.body}, {"content_type", "text/html"}});
  service().script(script);
  const RecoveryClient c = client();
  // Each call takes the next scripted reply, so the cases line up with the replies one for one.
  for (const Case& k : cases) {
    Status st = c.requestVIPLoginOTP("user@example.com");
    if (!k.error) {
      EXPECT_TRUE(st.has_value()) << k.status << " " << k.body << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.has_value()) << k.status << " " << k.body;
      EXPECT_EQ(st.error().text(), k.error) << k.status << " " << k.body;
    }
  }
}

// ok true without recovery_secret still succeeds, with an empty string; refusing an empty secret
// is left to the recovery flow.
TEST_F(ServiceClientTest, VerifyWithoutSecretSucceedsEmpty) {
  service().script(json::array({{{"body", R"({"ok":true,"message":"done"})"}}}));
  auto got = client().verifyRecoveryOTP("f", "user@example.com", "1");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "");
}

TEST_F(ServiceClientTest, NoDeviceIDMeansNothingIsSent) {
  // When the device id cannot be read, its error is returned unchanged and no request is sent.
  const RecoveryClient c(service().endpoint(), [] { return Result<std::string>(Error::refused("无法读取电脑硬件标识。")); });
  Status st = c.requestVIPLoginOTP("user@example.com");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "无法读取电脑硬件标识。");
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(ServiceClientTest, NoResponseIsAConnectionError) {
  // A certificate from a CA nobody trusts, a port where nothing listens, and a service that
  // sends no headers within the limit.
  struct Case {
    const char* name;
    std::string baseURL;
    json answer;
  } cases[] = {
      {"untrusted certificate", service().untrustedBaseURL(), nullptr},
      {"nothing listening", "https://127.0.0.1:1", nullptr},
      {"no headers in time", service().baseURL(), {{"delay_ms", 8000}}},
  };
  for (const Case& k : cases) {
    // Only the delayed case scripts a reply; the other two never reach the double.
    if (!k.answer.is_null()) service().script(json::array({k.answer}));
    // The 1500 ms limit is far below the 8000 ms delay, so finishing within 6000 ms shows that the
    // limit ended the wait.
    const RecoveryClient c(service().endpoint(k.baseURL), [] { return Result<std::string>(kDevice); }, 1500);
    const auto start = std::chrono::steady_clock::now();
    Status st = c.requestVIPLoginOTP("user@example.com");
    // The limit ends the wait, long before the silent service would have answered.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000)) << k.name;
    ASSERT_FALSE(st.has_value()) << k.name;
    const std::string& text = st.error().text();
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(text.rfind(kPrefix, 0), 0u) << k.name << ": " << text;
    EXPECT_GT(text.size(), std::string(kPrefix).size()) << k.name << ": the transport's text follows";
  }
}

TEST_F(ServiceClientTest, BodyStalledPastTheLimitIsAFormatError) {
  // The first 20 bytes are {"ok":true,"error":" which opens the error string without closing it,
  // so the cut leaves undecodable JSON.
  const std::string body = R"({"ok":true,"error":"")" + std::string(200, ' ') + "}";
  service().script(json::array({
      // Cut inside the object: the reply cannot be decoded.
      {{"body", body}, {"stall_after", 20}, {"stall_ms", 4000}},
      // The whole object arrived before the stall; what follows it is never looked at.
      {{"body", std::string(R"({"ok":true})") + std::string(100, ' ')}, {"stall_after", 11}, {"stall_ms", 4000}},
  }));
  // A 1500 ms limit against 4000 ms stalls: each read is cut off, and the client decodes only what
  // had arrived by then.
  const RecoveryClient c = client(1500);
  Status cut = c.requestVIPLoginOTP("user@example.com");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().text(), "找回密码服务器返回格式无效。");
  Status whole = c.requestVIPLoginOTP("user@example.com");
  EXPECT_TRUE(whole.has_value()) << whole.error().text();
}

// A peer that sends a byte now and then never lets a single read wait long, yet takes as
// long as it likes in all; the limit covers the whole exchange all the same. Headers still
// arriving at the limit mean no response; a body still arriving leaves the response with
// what came of it.
TEST_F(ServiceClientTest, TricklingPeerIsCutOffAtTheLimit) {
  // The 200 x's make the body long enough that sending it at one byte per 150 ms would far outlast
  // the limit.
  const std::string body = R"({"ok":true,"error":")" + std::string(200, 'x') + "\"}";
  struct Case {
    const char* name;
    json answer;
    bool headersArrive;
  } cases[] = {
      {"headers trickled", {{"body", body}, {"trickle_headers_ms", 150}}, false},
      {"body trickled", {{"body", body}, {"trickle_body_ms", 150}}, true},
  };
  for (const Case& k : cases) {
    service().script(json::array({k.answer}));
    const auto start = std::chrono::steady_clock::now();
    // Calls the transport without RecoveryClient, with a 2000 ms limit and the double's CA file,
    // so the certificate is accepted and only timing is under test.
    auto r = http::post(service().baseURL() + protocol::kPath, {{"Content-Type", "application/json"}}, "{}",
                        2000, service().caFile());
    // Trickled whole, either part would take well over ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000)) << k.name;
    if (!k.headersArrive) {
      ASSERT_FALSE(r.has_value()) << k.name << ": status " << r->status;
      // Headers cut off by the limit give a Network error whose text mentions timed out.
      EXPECT_EQ(r.error().kind(), ErrorKind::Network) << k.name;
      EXPECT_NE(r.error().text().find("timed out"), std::string::npos) << k.name << ": " << r.error().text();
    } else {
      ASSERT_TRUE(r.has_value()) << k.name << ": " << r.error().text();
      EXPECT_EQ(r->status, 200) << k.name;
      // bodyComplete false marks a body that was cut by the limit, while the status from the
      // headers is still reported.
      EXPECT_FALSE(r->bodyComplete) << k.name;
      EXPECT_FALSE(r->body.empty()) << k.name << ": what arrived before the limit is kept";
      // rfind with position 0 checks that the kept bytes are a prefix of the sent body, with none
      // lost or reordered.
      EXPECT_EQ(body.rfind(r->body, 0), 0u) << k.name << ": " << r->body;
    }
  }
}

}  // namespace
}  // namespace zv::recovery
