// kesto collect over HTTP: uploads as devices send them, the page's rules,
// the streamed export.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "collect/CollectServer.h"
#include "collect/MeasurementStore.h"
#include "collect/TestDatabase.h"
#include "history/UploadForm.h"
#include "web/HttpTestClient.h"

namespace kesto {
namespace {

RadiationHistoryRecord record(const std::string& tag, double start = 1300000000.25) {
    RadiationHistoryRecord r;
    r.setStartDate(Date::fromUnixSeconds(start));
    r.setStopDate(Date::fromUnixSeconds(start + 36.0));
    r.setUdid("device-1");
    r.setTag(tag);
    r.setLatitude(48.85);
    r.setLongitude(2.35);
    r.setRadionEvents({RadiationEvent(0.5, 3), RadiationEvent(2.25, 1)});
    return r;
}

class CollectServerTest : public ::testing::Test {
  protected:
    void start(CollectServer::Settings settings = {}) {
        auto opened = MeasurementStore::open(database_.url());
        ASSERT_TRUE(opened) << opened.error();
        store_ = std::move(*opened);
        settings.listen = ListenAddress("127.0.0.1", 0);
        settings.resourceDirectory = KESTO_STAGED_RESOURCES;
        server_ = std::make_unique<CollectServer>(settings, *store_);
        const auto port = server_->start();
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
    }
    test::HttpAnswer upload(const UploadForm::Body& form, const std::string& host = "") {
        std::string request = "POST ";
        request += CollectServer::kUploadPath;
        request += " HTTP/1.1\r\nHost: ";
        request += host.empty() ? "127.0.0.1:" + std::to_string(port_) : host;
        request += "\r\nContent-Type: " + form.contentType();
        request += "\r\nContent-Length: " + std::to_string(form.bytes.size());
        request += "\r\nConnection: close\r\n\r\n";
        request += form.bytes;
        test::HttpTestClient client(port_);
        const auto answer = client.exchange(request);
        EXPECT_TRUE(answer);
        return answer.value_or(test::HttpAnswer{});
    }
    test::HttpAnswer get(const std::string& path, const std::string& headers = "") {
        test::HttpTestClient client(port_);
        const auto answer = client.exchange(test::rawRequest("GET", path, port_, headers));
        EXPECT_TRUE(answer) << path;
        return answer.value_or(test::HttpAnswer{});
    }

    test::TestDatabase database_{DatabaseUrl::Engine::Sqlite};
    std::unique_ptr<MeasurementStore> store_;
    std::unique_ptr<CollectServer> server_;
    int port_ = 0;
};

TEST_F(CollectServerTest, StoresAnUploadOnceAndSaysWhyItRefusesOthers) {
    CollectServer::Settings settings;
    settings.maxUploadBytes = 64 * 1024;
    start(settings);
    const auto form = UploadForm::build(record("Cave"));
    auto answer = upload(form);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "stored");
    // Stored before the answer: a reader sees it at once.
    EXPECT_EQ(store_->count().value(), 1);
    EXPECT_EQ(upload(form).body, "already stored");

    auto changed = record("Cave");
    changed.setRadionEvents({RadiationEvent(0.5, 3)});
    answer = upload(UploadForm::build(changed));
    EXPECT_EQ(answer.status, 409);
    EXPECT_NE(answer.body.find("another measurement with this device"), std::string::npos);

    auto broken = form;
    broken.bytes.resize(broken.bytes.size() - 3);
    answer = upload(broken);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "refused: the form ends before its close delimiter");

    std::vector<RadiationEvent> many(20000, RadiationEvent(1.0, 1));
    auto large = record("Large");
    large.setRadionEvents(many);
    EXPECT_EQ(upload(UploadForm::build(large)).status, 413);
    EXPECT_EQ(store_->count().value(), 1);

    const auto devices = nlohmann::json::parse(get("/api/devices").body);
    EXPECT_EQ(devices["devices"][0]["latest"]["tag"], "Cave");
    EXPECT_EQ(get("/metrics").body.find("kesto_collect_uploads_total{outcome=\"refused\"} 1\n") !=
                  std::string::npos,
              true);
}

TEST_F(CollectServerTest, LimitsUploadsPerAddressUntilTheBucketRefills) {
    test::ManualClock clock;
    CollectServer::Settings settings;
    settings.uploadsPerSecond = 0.5;
    settings.uploadBurst = 2;
    start(settings);
    EXPECT_EQ(upload(UploadForm::build(record("a", 1300000000.0))).status, 200);
    EXPECT_EQ(upload(UploadForm::build(record("b", 1300000100.0))).status, 200);
    const auto limited = upload(UploadForm::build(record("c", 1300000200.0)));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("retry-after"), "2");
    clock.advance(2.0);
    EXPECT_EQ(upload(UploadForm::build(record("c", 1300000200.0))).status, 200);
}

TEST_F(CollectServerTest, ThePageExportsAndMetricsNeedTheTokenUploadsDoNot) {
    CollectServer::Settings settings;
    settings.token = "collect-token-0123456789";
    start(settings);
    // Uploads stay open: devices know no token, and may name the server anyhow.
    EXPECT_EQ(upload(UploadForm::build(record("Open")), "collect.example").status, 200);

    EXPECT_EQ(get("/").status, 401);
    EXPECT_EQ(get("/export.csv").status, 401);
    EXPECT_EQ(get("/metrics").status, 401);
    const auto withQuery = get("/?token=collect-token-0123456789");
    EXPECT_EQ(withQuery.status, 303);
    const std::string cookie = withQuery.header("set-cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    const auto page = get("/", "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("/leaflet/leaflet.min.js"), std::string::npos);
    EXPECT_EQ(get("/metrics", "Authorization: Bearer collect-token-0123456789\r\n").status, 200);
    // Another site's page cannot read the map through a browser.
    test::HttpTestClient foreign(port_);
    const auto refused = foreign.exchange(
        "GET /api/devices?token=collect-token-0123456789 HTTP/1.1\r\nHost: "
        "evil.example\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(refused->status, 403);
}

TEST_F(CollectServerTest, TheMapsImagesComeFromTheTileServerOnly) {
    const struct {
        const char* tileUrl;
        const char* imageSources;
    } rows[] = {
        {"", "img-src 'self' data:;"},
        {"https://tile.example.org/{z}/{x}/{y}.png",
         "img-src 'self' data: https://tile.example.org;"},
        {"https://{s}.tile.example.org/{z}/{x}/{y}.png",
         "img-src 'self' data: https://*.tile.example.org;"},
        // A pattern with no dot after it names no subdomains: it starts all
        // the same, and the browser ignores the odd source.
        {"http://{s}tiles:8080/{z}/{x}/{y}.png", "img-src 'self' data: http://{s}tiles:8080;"},
    };
    for (const auto& row : rows) {
        server_.reset();
        CollectServer::Settings settings;
        settings.tileUrl = row.tileUrl;
        start(settings);
        const std::string policy = get("/").header("content-security-policy");
        EXPECT_NE(policy.find(row.imageSources), std::string::npos)
            << row.tileUrl << ": " << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    }
}

TEST_F(CollectServerTest, StreamsALargeExportWhole) {
    start();
    std::vector<UploadedMeasurement> many;
    for (int i = 0; i < 2500; ++i) {
        std::string device = "d";
        device += std::to_string(i % 7);
        many.push_back(test::sampleMeasurement(device, 1300000000.0 + i));
    }
    std::vector<const UploadedMeasurement*> pointers;
    for (const auto& m : many) {
        pointers.push_back(&m);
    }
    ASSERT_TRUE(store_->storeAll(pointers, 1));
    const auto csv = get("/export.csv?device=d3");
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'),
              1 + 357);  // header, i = 3, 10, ... 2497
    const auto geojson = get("/export.geojson");
    EXPECT_EQ(nlohmann::json::parse(geojson.body)["features"].size(), 2500U);
    EXPECT_EQ(get("/export.csv?bbox=1,2,3").status, 400);
}

}  // namespace
}  // namespace kesto
