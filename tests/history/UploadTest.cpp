#include <clocale>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "history/RadiationHistoryMng.h"
#include "history/UploadForm.h"
#include "support/TestSupport.h"

namespace kesto {
namespace {

RadiationHistoryRecord sample() {
    RadiationHistoryRecord r;
    r.setStartDate(Date::fromUnixSeconds(1300000000.25));
    r.setStopDate(Date::fromUnixSeconds(1300000036.5));
    r.setUdid("udid-42");
    r.setTag("Forêt");
    r.setLatitude(51.5072);
    r.setLongitude(-0.1275);
    r.setRadionEvents({RadiationEvent(0.5, 3), RadiationEvent(2.25, 1)});
    return r;
}

std::string part(const std::string& name, const std::string& value) {
    return "--AaB03x\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

const std::string kExpectedBody = part("startDate", "1300000000.250000") +
                                  part("stopDate", "1300000036.500000") + part("udid", "udid-42") +
                                  part("tag", "For\xC3\xAAt") + part("latitude", "51.507200") +
                                  part("longitude", "-0.127500") +
                                  part("radiationEvents", "0.500000|3|2.250000|1") + "--AaB03x--";

class UploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("KESTO_SERVER");
        setenv("no_proxy", "*", 1);  // loopback servers only, whatever the machine's proxy
        RadiationHistoryMng::resetForTesting(dir.path());
    }
    void TearDown() override { RadiationHistoryMng::resetForTesting(dir.path()); }

    test::TemporaryDirectory dir;
    test::ConsoleCapture console;
};

TEST_F(UploadTest, SendsTheFormByteForByteAndLogsTheAnswer) {
    test::LoopbackServer server(test::LoopbackServer::response(200, "OK merci"));
    RadiationHistoryMng::setServerURL(server.baseURL() + "/");
    // Numbers keep their point under a decimal-comma locale.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr);
    EXPECT_TRUE(RadiationHistoryMng::sendRadiationHistoryRecordToServer(sample()));
    std::setlocale(LC_ALL, previous.c_str());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_EQ(request.rfind("POST /clients/Kesto/addRadioactivityHistory.php HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=AaB03x\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(kExpectedBody.size()) + "\r\n"),
              std::string::npos);
    // One length only, and no "Expect: 100-continue" stalling the exchange.
    EXPECT_EQ(request.find("Content-Length"), request.rfind("Content-Length"));
    EXPECT_EQ(request.find("Expect"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), kExpectedBody);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Response:OK merci"});
}

TEST_F(UploadTest, ATagHoldingTheDelimiterGetsAFreshBoundary) {
    RadiationHistoryRecord tricky = sample();
    tricky.setTag("x\r\n--AaB03x--\r\nKestoBoundary1");
    const auto form = UploadForm::build(tricky);
    EXPECT_EQ(tricky.tag()->find(form.boundary), std::string::npos);
    EXPECT_EQ(form.bytes.rfind("--" + form.boundary + "--"),
              form.bytes.size() - form.boundary.size() - 4);
}

// Whatever comes back, or fails to, is logged: an error status with its
// body, a body that is not text as "(null)", an endless one by its first MiB,
// a refused connection or a silent server (the timeout ends it) by the reason.
TEST_F(UploadTest, EveryAnswerOrItsAbsenceIsLogged) {
    test::LoopbackServer error(test::LoopbackServer::response(500, "database down"));
    test::LoopbackServer binary(test::LoopbackServer::response(200, "\xff\xfe"));
    test::LoopbackServer flood(test::LoopbackServer::response(200, std::string(3 << 20, 'a')));
    test::LoopbackServer silent("");
    const struct {
        std::string server;
        bool responded;
        std::string logged;  // how the line starts
    } cases[] = {
        {error.baseURL(), true, "Response:database down"},
        {binary.baseURL(), true, "Response:(null)"},
        {flood.baseURL(), true, "Response:" + std::string(1 << 20, 'a')},
        {"http://127.0.0.1:" + std::to_string(test::LoopbackServer::closedPort()), false,
         "Response : Failed to connect"},
        {silent.baseURL(), false, "Response : Operation timed out"},
    };
    for (const auto& c : cases) {
        RadiationHistoryMng::setServerURL(c.server);
        EXPECT_EQ(RadiationHistoryMng::sendRadiationHistoryRecordToServer(
                      sample(), std::chrono::milliseconds(1000)),
                  c.responded);
        const std::string line = console.lines().back();
        EXPECT_EQ(line.rfind(c.logged, 0), 0u) << line.substr(0, 80);
        EXPECT_LE(line.size(), (1u << 20) + 9);
    }
    EXPECT_EQ(silent.requests().size(), 1u);
}

TEST_F(UploadTest, OnlyAPlainHttpServerIsAcceptedAndNoPasswordIsEverShown) {
    const std::string path = UploadForm::kPath;
    // Accepted: the address used. Refused: the server as the message shows it.
    const struct {
        std::string server;
        std::optional<std::string> url;
        std::string shown;
    } cases[] = {
        {"http://example.org", "http://example.org" + path, ""},
        {"HTTP://Example.org:8080/", "http://Example.org:8080" + path, ""},
        {"https://[::1]:8443//", "https://[::1]:8443" + path, ""},
        {"ftp://example.org", std::nullopt, "ftp://example.org"},
        {"example.org", std::nullopt, "example.org"},
        {"http://", std::nullopt, "http://"},
        {"http://host/path", std::nullopt, "http://host/path"},
        {"http://user:secret@host", std::nullopt, "http://***@host"},
        {"http://a:secret@b@c/", std::nullopt, "http://***@c/"},
        {"user:secret@host", std::nullopt, "***@host"},
        {"http://h\x1b]0;title\x07", std::nullopt, "http://h?]0;title?"},
    };
    for (const auto& c : cases) {
        const auto endpoint = UploadForm::endpoint(c.server);
        EXPECT_EQ(endpoint.ok() ? std::optional(*endpoint) : std::nullopt, c.url) << c.server;
        if (!c.url && !endpoint) {
            EXPECT_EQ(endpoint.error(),
                      "Collection server must be given as http://host[:port], not '" + c.shown +
                          "': measurement not sent");
        }
    }

    test::LoopbackServer server(test::LoopbackServer::response(200, "taken"));
    RadiationHistoryMng::setServerURL(std::nullopt);
    EXPECT_FALSE(RadiationHistoryMng::sendRadiationHistoryRecordToServer(sample()));
    EXPECT_EQ(console.lines().back(),
              "No collection server set (--server or KESTO_SERVER): measurement not sent");
    setenv("KESTO_SERVER", server.baseURL().c_str(), 1);
    RadiationHistoryMng::setSimulated(true);  // a made-up measurement never leaves the machine
    EXPECT_FALSE(RadiationHistoryMng::sendRadiationHistoryRecordToServer(sample()));
    RadiationHistoryMng::setSimulated(false);
    EXPECT_TRUE(RadiationHistoryMng::sendRadiationHistoryRecordToServer(sample()));
    EXPECT_EQ(server.requests().size(), 1u);
    unsetenv("KESTO_SERVER");
}

}  // namespace
}  // namespace kesto
