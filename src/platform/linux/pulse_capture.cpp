#include "platform/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/log.h"

namespace vocaria::linux_backend {
namespace {

// The fragment the server delivers at a time: small enough for a live level meter and a quick first
// buffer (the server's default is two seconds).
constexpr pa_usec_t kFragmentUsec = 20'000;

// How long one exchange with the server may take. A live server answers in milliseconds even on a
// loaded machine; a stalled one (stopped, or starved of CPU) would otherwise hold the caller for
// libpulse's own 30 s reply timeout, and the caller is the event loop.
constexpr pa_usec_t kServerAnswerBound = 1'000'000;

// The end of a bounded wait that starts now.
pa_usec_t deadline_from_now() {
    return pa_rtclock_now() + kServerAnswerBound;
}

std::string context_error(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

// One client connection with its main-loop thread. Everything the server calls back runs on that
// thread under the loop's lock.
class Connection {
  public:
    // A connection whose handshake ended by `deadline`; otherwise null with the reason in `error` and
    // `stalled` set when the server accepted the connection but did not answer in time.
    static std::unique_ptr<Connection> open(std::string& error, bool& stalled, pa_usec_t deadline) {
        stalled = false;
        auto c = std::unique_ptr<Connection>(new Connection());
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) {
            error = "cannot create the audio main loop";
            return nullptr;
        }
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Vocaria");
        if (!c->context_) {
            error = "cannot create the audio client context";
            return nullptr;
        }
        pa_context_set_state_callback(c->context_, &Connection::on_context_state, c.get());
        // Never start a sound server of our own: no server means no microphone.
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = context_error(c->context_);
            return nullptr;
        }
        if (pa_threaded_mainloop_start(c->loop_) < 0) {
            error = "cannot start the audio main loop";
            return nullptr;
        }
        c->started_ = true;
        Lock lock(*c);
        const bool answered = c->wait_until(deadline, [&] {
            const auto state = pa_context_get_state(c->context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!answered) {
            stalled = true;
            error = kServerSilent;
            return nullptr;
        }
        if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
            error = context_error(c->context_);
            return nullptr;
        }
        return c;
    }

    // Stopping the loop joins its thread: when this returns, no callback of this connection can run.
    // Nothing here waits for the server: disconnecting closes the socket, and the server drops the
    // client's streams (the microphone among them) whenever it gets to it.
    ~Connection() {
        if (context_) {
            if (started_) pa_threaded_mainloop_lock(loop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            if (started_) pa_threaded_mainloop_unlock(loop_);
        }
        if (loop_) {
            if (started_) pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    class Lock {
      public:
        explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Waits (lock held) until done() is true or the deadline has passed; false at the deadline. The
    // loop thread wakes the caller at each callback and once more at the deadline.
    template <typename Done>
    bool wait_until(pa_usec_t deadline, Done done) const {
        if (done()) return true;
        bool expired = false;
        struct Alarm {
            pa_threaded_mainloop* loop;
            bool* expired;
        } alarm{loop_, &expired};
        pa_time_event* timer = pa_context_rttime_new(
            context_, deadline,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* a = static_cast<Alarm*>(data);
                *a->expired = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &alarm);
        while (!done() && !expired && pa_rtclock_now() < deadline) pa_threaded_mainloop_wait(loop_);
        if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return done();
    }

    // Waits (lock held) until the operation has completed, was cancelled, or the deadline has passed;
    // false without an operation or at the deadline (the operation is then cancelled, so its callback
    // never runs).
    bool wait(pa_operation* op, pa_usec_t deadline) const {
        if (!op) return false;
        const bool done =
            wait_until(deadline, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // Called on the loop thread when the connection to the server fails while a stream runs.
    std::function<void(const std::string&)> on_failure;

  private:
    Connection() = default;

    static void on_context_state(pa_context* context, void* self) {
        auto* c = static_cast<Connection*>(self);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED && c->on_failure) c->on_failure(context_error(context));
        pa_threaded_mainloop_signal(c->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

// The named format that holds the source's own samples, for the device's log line. Streams of sources
// other than 16-bit ones ask the server for float samples, which it converts from any of these without
// loss (a float holds 24 bits exactly), so every source records.
std::optional<platform::SampleFormat> format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8:
            return platform::SampleFormat::U8;
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
            return platform::SampleFormat::I16;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            return platform::SampleFormat::F32;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
            return platform::SampleFormat::I32;
        default:
            return std::nullopt;
    }
}

class PulseStream : public platform::InputStream {
  public:
    static Result<std::unique_ptr<platform::InputStream>> open(
        std::unique_ptr<Connection> connection, const std::string& source, const pa_channel_map& source_map,
        const platform::InputConfig& config, platform::DataCallback data, platform::ErrorCallback error) {
        pa_sample_spec spec{};
        spec.rate = config.sample_rate;
        spec.channels = static_cast<std::uint8_t>(config.channels);
        if (std::holds_alternative<platform::DataCallbackI16>(data) &&
            config.format == platform::SampleFormat::I16)
            spec.format = PA_SAMPLE_S16NE;
        else if (std::holds_alternative<platform::DataCallbackF32>(data) &&
                 config.format == platform::SampleFormat::F32)
            spec.format = PA_SAMPLE_FLOAT32NE;
        else
            return make_error("The requested stream configuration is not supported by the device.");
        if (!pa_sample_spec_valid(&spec) || config.channels > PA_CHANNELS_MAX)
            return make_error("The requested stream configuration is not supported by the device.");
        // The source's own channel map, and no remixing: the channels arrive as the device has them, in
        // its order. Without a map the server remixes into its default layout, which drops channels it
        // cannot place (aux0, aux1, ... give pure silence) and folds others together.
        const pa_channel_map* map =
            source_map.channels == spec.channels && pa_channel_map_valid(&source_map) ? &source_map : nullptr;

        auto s = std::unique_ptr<PulseStream>(
            new PulseStream(std::move(connection), std::move(data), std::move(error)));
        s->frame_bytes_ = pa_frame_size(&spec);
        s->sample_bytes_ = pa_sample_size(&spec);
        Connection::Lock lock(*s->connection_);
        s->stream_ = pa_stream_new(s->connection_->context(), "Vocaria recording", &spec, map);
        if (!s->stream_) return make_error(context_error(s->connection_->context()));
        pa_stream_set_state_callback(s->stream_, &PulseStream::on_state, s.get());
        pa_stream_set_read_callback(s->stream_, &PulseStream::on_read, s.get());
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                          PA_STREAM_NO_REMIX_CHANNELS);
        if (pa_stream_connect_record(s->stream_, source.c_str(), &attr, flags) < 0)
            return make_error(context_error(s->connection_->context()));
        if (!s->connection_->wait_until(
                deadline_from_now(), [&] { return pa_stream_get_state(s->stream_) != PA_STREAM_CREATING; }))
            return make_error(kServerSilent);
        if (pa_stream_get_state(s->stream_) != PA_STREAM_READY)
            return make_error(context_error(s->connection_->context()));
        s->connection_->on_failure = [raw = s.get()](const std::string& why) { raw->report(why); };
        return std::unique_ptr<platform::InputStream>(std::move(s));
    }

    ~PulseStream() override {
        {
            Connection::Lock lock(*connection_);
            connection_->on_failure = nullptr;
            if (stream_) {
                // With the callbacks gone (under the loop's lock, so none is running) nothing of ours
                // runs for this stream any more; that is all the release needs. Disconnecting only asks
                // the server, and nobody waits for its answer: a stalled server would hold the caller
                // for libpulse's 30 s reply timeout, and the connection's end releases the source
                // anyway.
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                if (pa_stream_get_state(stream_) == PA_STREAM_READY) (void)pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        connection_.reset();  // stops the loop thread
    }

    // Capture starts only once the server confirms it, within the answer bound.
    Result<void> play() override {
        Connection::Lock lock(*connection_);
        success_ = false;
        pa_operation* op = pa_stream_cork(stream_, 0, &PulseStream::on_success, this);
        if (!op) return make_error(context_error(connection_->context()));
        if (!connection_->wait(op, deadline_from_now())) return make_error(kServerSilent);
        if (!success_) return make_error(context_error(connection_->context()));
        return ok();
    }

    // The request is sent and not waited for: what was captured is already ours, and the stream is
    // about to go.
    Result<void> pause() override {
        Connection::Lock lock(*connection_);
        pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
        if (!op) return make_error(context_error(connection_->context()));
        pa_operation_unref(op);
        return ok();
    }

  private:
    PulseStream(std::unique_ptr<Connection> connection, platform::DataCallback data,
                platform::ErrorCallback error)
        : connection_(std::move(connection)), data_(std::move(data)), error_(std::move(error)) {}

    void report(const std::string& why) {
        if (reported_) return;
        reported_ = true;
        if (error_) error_(why);
    }

    static void on_success(pa_stream*, int success, void* self) {
        auto* s = static_cast<PulseStream*>(self);
        s->success_ = success != 0;
        pa_threaded_mainloop_signal(s->connection_->loop(), 0);
    }

    static void on_state(pa_stream* stream, void* self) {
        auto* s = static_cast<PulseStream*>(self);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
            s->report(context_error(s->connection_->context()));
        pa_threaded_mainloop_signal(s->connection_->loop(), 0);
    }

    // Runs on the loop thread with its lock held: copy out and return at once.
    static void on_read(pa_stream* stream, size_t, void* self) {
        auto* s = static_cast<PulseStream*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                s->report(context_error(s->connection_->context()));
                return;
            }
            if (bytes == 0) return;
            if (data) s->deliver(data, bytes - bytes % s->frame_bytes_);  // null data is a hole: dropped
            pa_stream_drop(stream);
        }
    }

    void deliver(const void* data, size_t bytes) {
        if (bytes == 0) return;
        const size_t count = bytes / sample_bytes_;
        // Fragments are sample-aligned in practice; copy the rare one that is not.
        if (reinterpret_cast<std::uintptr_t>(data) % sample_bytes_ != 0) {
            aligned_.resize((bytes + sizeof(float) - 1) / sizeof(float));
            std::memcpy(aligned_.data(), data, bytes);
            data = aligned_.data();
        }
        if (auto* i16 = std::get_if<platform::DataCallbackI16>(&data_))
            (*i16)(std::span<const std::int16_t>(static_cast<const std::int16_t*>(data), count));
        else if (auto* f32 = std::get_if<platform::DataCallbackF32>(&data_))
            (*f32)(std::span<const float>(static_cast<const float*>(data), count));
    }

    std::unique_ptr<Connection> connection_;
    platform::DataCallback data_;
    platform::ErrorCallback error_;
    pa_stream* stream_ = nullptr;
    size_t frame_bytes_ = 1;
    size_t sample_bytes_ = 1;
    bool success_ = false;
    bool reported_ = false;
    std::vector<float> aligned_;
};

class PulseDevice : public platform::InputDevice {
  public:
    PulseDevice(std::unique_ptr<Connection> connection, std::string source, std::string description,
                pa_sample_spec spec, pa_channel_map map)
        : connection_(std::move(connection)),
          source_(std::move(source)),
          description_(std::move(description)),
          spec_(spec),
          map_(map) {}

    Result<std::string> name() override { return description_; }

    // Streams run at the source's own rate and channel count. 16-bit sources (and the companded ones,
    // which decode to 16 bits) deliver their samples as they are; every other source delivers float,
    // converted by the server. The source's own format is reported for the log.
    Result<platform::InputConfig> default_input_config() override {
        if (!pa_sample_spec_valid(&spec_))
            return make_error(std::string("Unknown sample format: ") +
                              pa_sample_format_to_string(spec_.format));
        const auto own = format_of(spec_.format);
        platform::InputConfig config{
            spec_.rate, spec_.channels,
            own == platform::SampleFormat::I16 ? platform::SampleFormat::I16 : platform::SampleFormat::F32};
        config.device_format = own;
        return config;
    }

    Result<std::unique_ptr<platform::InputStream>> build_input_stream(
        const platform::InputConfig& config, platform::DataCallback data,
        platform::ErrorCallback error) override {
        std::unique_ptr<Connection> connection = std::move(connection_);
        if (!connection) {
            std::string why;
            bool stalled = false;
            connection = Connection::open(why, stalled, deadline_from_now());
            if (!connection) return make_error(why);
        }
        return PulseStream::open(std::move(connection), source_, map_, config, std::move(data),
                                 std::move(error));
    }

  private:
    std::unique_ptr<Connection> connection_;  // the lookup's connection, reused by the first stream
    std::string source_;
    std::string description_;
    pa_sample_spec spec_;
    pa_channel_map map_;
};

struct Lookup {
    const Connection* connection;
    std::optional<std::string> default_source;
    bool found = false;
    std::string description;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto* l = static_cast<Lookup*>(self);
    if (info && info->default_source_name && *info->default_source_name)
        l->default_source = info->default_source_name;
    pa_threaded_mainloop_signal(l->connection->loop(), 0);
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* l = static_cast<Lookup*>(self);
    if (eol == 0 && info) {
        l->found = true;
        l->description = info->description ? info->description : "";
        l->spec = info->sample_spec;
        l->map = info->channel_map;
    }
    pa_threaded_mainloop_signal(l->connection->loop(), 0);
}

}  // namespace

Result<std::unique_ptr<platform::InputDevice>> PulseCapture::default_input_device() {
    using Found = std::unique_ptr<platform::InputDevice>;
    std::string why;
    bool stalled = false;
    // One bound for the whole lookup: the caller waits about a second at most, however the server
    // stalls.
    const pa_usec_t deadline = deadline_from_now();
    auto connection = Connection::open(why, stalled, deadline);
    if (!connection) {
        if (stalled) {
            log::warn(log::kAudio, "the sound server accepted the connection but did not answer");
            return make_error(kServerSilent);
        }
        log::target(log::kAudio)->debug("audio server unavailable: {}", why);
        return Found();
    }
    Lookup lookup{connection.get()};
    {
        Connection::Lock lock(*connection);
        bool answered = connection->wait(
            pa_context_get_server_info(connection->context(), &on_server_info, &lookup), deadline);
        if (answered && lookup.default_source)
            answered = connection->wait(
                pa_context_get_source_info_by_name(connection->context(), lookup.default_source->c_str(),
                                                   &on_source_info, &lookup),
                deadline);
        if (!answered && PA_CONTEXT_IS_GOOD(pa_context_get_state(connection->context()))) {
            log::warn(log::kAudio, "the sound server did not answer the device lookup");
            return make_error(kServerSilent);
        }
    }
    if (!lookup.default_source || !lookup.found) return Found();
    return Found(std::make_unique<PulseDevice>(std::move(connection), *lookup.default_source,
                                               lookup.description, lookup.spec, lookup.map));
}

}  // namespace vocaria::linux_backend
