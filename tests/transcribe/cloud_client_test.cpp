#include "base/time_util.h"
#include "decode_fixture.h"
#include "support/rewrite_fakes.h"
#include "transcribe/cloud_client.h"

#include <gtest/gtest.h>

namespace vak {
namespace {

class CloudClient : public test::DecodeTest {
  protected:
    // The OpenAI-protocol service on the fake server, with a key.
    void useOpenAi(std::string key = "gsk_cloud_secret_41") {
        settings.config.transcribeUrl = server.url("/v1/audio/transcriptions");
        settings.config.transcribeKey = std::move(key);
        settings.config.transcribeModel = "whisper-large-v3-turbo";
    }
};

// Without a key the recording goes with platform, language and prompt as they are (";" must not
// split curl's file field, the prompt is text, never a file to upload); with one the client
// speaks the OpenAI protocol, and no process shows the key.
TEST_F(CloudClient, SendsTheRecordingAndTheKeyOnlyWhereItBelongs) {
    const std::string wav = clip("take;2.wav", 1);
    settings.config.language = "es";
    settings.prompt = "@names.txt;type=text/plain";
    server.answer("transcribe", R"({"text":" Hola.","duration":1.0})");
    EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), " Hola.");
    useOpenAi();
    server.answer("transcriptions", R"({"text":" Hola.","x_groq":{"id":"req_1"}})", 0.4);
    test::CommandLineWatch watch;
    EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), " Hola.");
    watch.stop();
    EXPECT_TRUE(watch.commandsContaining("gsk_cloud_secret").empty());
    EXPECT_EQ(test::maxTimeFor(watch, settings.config.transcribeUrl), "10");
    settings.config.language = "auto"; // not a language the protocol knows: left to the service
    EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), " Hola.");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    EXPECT_EQ(
        requests[0]["fields"],
        nlohmann::json({{"platform", "linux"}, {"language", "es"}, {"prompt", settings.prompt}}));
    EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer gsk_cloud_secret_41");
    nlohmann::json fields = {{"model", "whisper-large-v3-turbo"},
                             {"language", "es"},
                             {"prompt", settings.prompt},
                             {"response_format", "json"}};
    EXPECT_EQ(requests[1]["fields"], fields);
    fields.erase("language");
    EXPECT_EQ(requests[2]["fields"], fields);
    EXPECT_EQ(requests[2]["files"]["file"]["filename"], "take;2.wav");

    useOpenAi("gsk_1\r\nX-Injected: yes"); // cannot be one header: nothing is sent
    EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), std::nullopt);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(CloudClient, OnlyANonEmptyTextCountsAndOffMeansNoRequest) {
    const std::string wav = clip("a.wav", 1);
    const std::vector<std::pair<std::string, std::optional<std::string>>> answers = {
        {R"({"text":"Fine."})", "Fine."},
        {R"({"text":""})", std::nullopt},
        {R"({"error":{"message":"Invalid API Key","type":"invalid_request_error"}})", std::nullopt},
        {"<html>Bad Gateway</html>", std::nullopt},
    };
    for (const char* route : {"transcribe", "transcriptions"}) {
        SCOPED_TRACE(route);
        if (std::string_view(route) == "transcriptions") useOpenAi();
        for (const auto& [body, expected] : answers) {
            server.answer(route, body);
            EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), expected) << body;
        }
    }
    settings.config.cloud = false;
    EXPECT_EQ(runWhisperViaCloud(wav, 10, settings), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2 * answers.size());
}

// A limit of 1.9 s reaches curl as 1 s: an answer that is late, or a stream that never ends, is
// abandoned after about a second.
TEST_F(CloudClient, TheTimeLimitIsTruncatedToWholeSecondsAndHoldsForAStreamThatNeverEnds) {
    server.answer("transcribe", R"({"text":"Too late."})", 3);
    server.streamGarbage("transcriptions", 5);
    for (const bool openAi : {false, true}) {
        if (openAi) useOpenAi();
        const auto start = SteadyClock::now();
        EXPECT_EQ(runWhisperViaCloud(clip("a.wav", 1), 1.9, settings), std::nullopt);
        EXPECT_GE(secondsSince(start), 0.9) << openAi;
        EXPECT_LT(secondsSince(start), 1.7) << openAi;
    }
}

TEST(CloudEngineSummary, NamesTheEngineAndTheHostButNeverTheKey) {
    Config config = Config::defaults("/home/ann");
    config.transcribeKey = "sk-secret";
    config.transcribeUrl = "https://user:pass@api.openai.com:443/v1/audio/transcriptions";
    EXPECT_EQ(cloudEngineSummary(config), "openai:whisper-1@api.openai.com:443");
}

} // namespace
} // namespace vak
