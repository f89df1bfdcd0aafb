// The byte-vector path of IPC as vocaria-ipc carries it: a recording's FLAC (about 1.3 MB for 60 s of speech)
// travels as a JSON array of numbers, answered by stop_recording and sent back as transcribe_stream's
// audioData. Compared with a plain nlohmann parse and dump of the same array, measured in the same run.

#include <benchmark/benchmark.h>

#include <random>

#include "host/byte_transfer.h"
#include "host/json.h"
#include "host/memory.h"
#include "main/commands.h"
#include "platform/fake/fake_app.h"

namespace {

constexpr std::size_t kBytes = 1'300'000;

const std::vector<std::uint8_t>& flac_like_bytes() {
    static const auto bytes = [] {
        std::vector<std::uint8_t> b(kBytes);
        std::mt19937 rng(42);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    }();
    return bytes;
}

const std::string& args_text() {
    static const std::string text = "{\"audioData\":" + vocaria::json::write_byte_array(flac_like_bytes()) +
                                    ",\"enhancementLevel\":\"medium\",\"typeDirect\":true}";
    return text;
}

void ReadAudioDataArgument(benchmark::State& state) {
    vocaria::fake::FakeApp app;
    const vocaria::CommandSpec spec{
        "transcribe_stream", {{"audioData", vocaria::ArgKind::Bytes}}, true, nullptr};
    std::shared_ptr<vocaria::AppState> none;
    for (auto _ : state) {
        vocaria::host::InvokeRequest request;
        request.args = std::move(vocaria::json::parse(args_text(), {.bytes_as_binary = true})).value();
        auto args = vocaria::read_args(spec, app, request, none);
        benchmark::DoNotOptimize(std::get<vocaria::ByteArg>(args->at(0)).bytes().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * args_text().size()));
}

void WriteByteVectorAnswer(benchmark::State& state) {
    for (auto _ : state) {
        auto text = vocaria::answer_bytes(flac_like_bytes());
        benchmark::DoNotOptimize(text.data());
    }
}

// The app gives its free memory back to the system once a dictation is done, so the next dictation's
// buffers are pages the kernel maps in afresh. With `fresh` each round starts from that state (the
// release itself is not timed); without it the rounds reuse the memory the round before freed.
void release_between_rounds(benchmark::State& state, bool fresh) {
    if (!fresh) return;
    state.PauseTiming();
    vocaria::host::release_free_memory();
    state.ResumeTiming();
}

// stop_recording's answer written out, then transcribe_stream's arguments (which carry the same bytes,
// sent back by the page) read in.
void ReadAndWriteTogether(benchmark::State& state, bool fresh) {
    vocaria::fake::FakeApp app;
    const vocaria::CommandSpec spec{
        "transcribe_stream", {{"audioData", vocaria::ArgKind::Bytes}}, true, nullptr};
    std::shared_ptr<vocaria::AppState> none;
    for (auto _ : state) {
        release_between_rounds(state, fresh);
        auto answer = vocaria::answer_bytes(flac_like_bytes());
        benchmark::DoNotOptimize(answer.data());
        vocaria::host::InvokeRequest request;
        request.args = std::move(vocaria::json::parse(args_text(), {.bytes_as_binary = true})).value();
        auto args = vocaria::read_args(spec, app, request, none);
        benchmark::DoNotOptimize(std::get<vocaria::ByteArg>(args->at(0)).bytes().data());
    }
    state.SetLabel("goals <= 10 ms, then <= 4 ms; linear in size");
}

// The same two steps in the form they cross the webview: the answer's bytes sent as base64 (what the
// webview's responder does with a byte-vector answer), then the request's base64 part decoded and put
// back where its placeholder stands.
void ReadAndWriteOverTheWebview(benchmark::State& state, bool fresh) {
    vocaria::fake::FakeApp app;
    const vocaria::CommandSpec spec{
        "transcribe_stream", {{"audioData", vocaria::ArgKind::Bytes}}, true, nullptr};
    std::shared_ptr<vocaria::AppState> none;
    const std::string base64 = vocaria::host::base64_encode(flac_like_bytes());
    const std::string request_text =
        R"({"audioData":"__BYTES__:0","enhancementLevel":"medium","typeDirect":true})";
    for (auto _ : state) {
        release_between_rounds(state, fresh);
        std::string sent;
        vocaria::host::Responder responder(
            [](bool, std::string) {},
            [&](std::vector<std::uint8_t> bytes) { sent = vocaria::host::base64_encode(bytes, "2"); });
        responder.resolve_bytes(flac_like_bytes());
        benchmark::DoNotOptimize(sent.data());
        std::vector<std::vector<std::uint8_t>> parts;
        parts.push_back(std::move(*vocaria::host::base64_decode(base64)));
        vocaria::host::InvokeRequest request;
        request.args = std::move(vocaria::json::parse(request_text, {.bytes_as_binary = true})).value();
        vocaria::host::put_back_bytes(request.args, parts);
        auto args = vocaria::read_args(spec, app, request, none);
        benchmark::DoNotOptimize(std::get<vocaria::ByteArg>(args->at(0)).bytes().data());
    }
    state.SetLabel("the dictation road's form; goal <= 4 ms, linear in size");
}

void Base64EncodeAnswer(benchmark::State& state) {
    for (auto _ : state) {
        auto text = vocaria::host::base64_encode(flac_like_bytes(), "2");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void Base64DecodeRequestPart(benchmark::State& state) {
    const std::string base64 = vocaria::host::base64_encode(flac_like_bytes());
    for (auto _ : state) {
        auto bytes = vocaria::host::base64_decode(base64);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void PlainNlohmannParseAndDump(benchmark::State& state) {
    const std::string array_text = vocaria::json::write_byte_array(flac_like_bytes());
    for (auto _ : state) {
        auto value = nlohmann::json::parse(array_text);
        auto bytes = value.get<std::vector<std::uint8_t>>();
        auto out = nlohmann::json(bytes).dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("the peer: ReadAndWriteTogether against this");
}

}  // namespace

BENCHMARK(ReadAudioDataArgument)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteByteVectorAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndWriteTogether, reused_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndWriteTogether, fresh_memory, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndWriteOverTheWebview, reused_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndWriteOverTheWebview, fresh_memory, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64EncodeAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64DecodeRequestPart)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainNlohmannParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
