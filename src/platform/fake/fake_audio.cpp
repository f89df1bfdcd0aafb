#include "platform/fake/fake_audio.h"

#include <chrono>

namespace vocaria::fake {
namespace {

class FakeStream : public platform::InputStream {
  public:
    FakeStream(std::shared_ptr<FakeAudioCapture::Shared> shared, platform::DataCallback data,
               platform::ErrorCallback error)
        : shared_(std::move(shared)), data_(std::move(data)), error_(std::move(error)) {
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->built;
            ++shared_->alive;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FakeStream() override {
        {
            std::lock_guard lock(shared_->mutex);
            ending_ = true;
        }
        shared_->changed.notify_all();
        thread_.join();
        std::lock_guard lock(shared_->mutex);
        --shared_->alive;
    }
    Result<void> play() override {
        {
            std::lock_guard lock(shared_->mutex);
            playing_ = true;
        }
        shared_->changed.notify_all();
        return ok();
    }
    Result<void> pause() override {
        std::lock_guard lock(shared_->mutex);
        playing_ = false;
        return ok();
    }

  private:
    void run() {
        std::unique_lock lock(shared_->mutex);
        for (;;) {
            shared_->changed.wait(lock, [&] {
                return ending_ || (playing_ && (!shared_->queue.empty() || !shared_->errors.empty()));
            });
            if (ending_) return;
            if (!shared_->errors.empty()) {
                std::string message = std::move(shared_->errors.front());
                shared_->errors.pop_front();
                lock.unlock();
                error_(message);
                lock.lock();
                continue;
            }
            FakeBuffer buffer = std::move(shared_->queue.front());
            shared_->queue.pop_front();
            lock.unlock();
            deliver(buffer);
            lock.lock();
            ++shared_->delivered;
            shared_->changed.notify_all();
        }
    }

    // A buffer of another format than the stream's is a test mistake: it is dropped unread.
    void deliver(const FakeBuffer& buffer) {
        if (auto* cb = std::get_if<platform::DataCallbackI16>(&data_);
            cb && std::holds_alternative<std::vector<std::int16_t>>(buffer))
            (*cb)(std::get<std::vector<std::int16_t>>(buffer));
        else if (auto* cb = std::get_if<platform::DataCallbackU16>(&data_);
                 cb && std::holds_alternative<std::vector<std::uint16_t>>(buffer))
            (*cb)(std::get<std::vector<std::uint16_t>>(buffer));
        else if (auto* cb = std::get_if<platform::DataCallbackF32>(&data_);
                 cb && std::holds_alternative<std::vector<float>>(buffer))
            (*cb)(std::get<std::vector<float>>(buffer));
    }

    std::shared_ptr<FakeAudioCapture::Shared> shared_;
    platform::DataCallback data_;
    platform::ErrorCallback error_;
    bool playing_ = false;
    bool ending_ = false;
    std::thread thread_;
};

class FakeDevice : public platform::InputDevice {
  public:
    FakeDevice(std::shared_ptr<FakeAudioCapture::Shared> shared, platform::InputConfig config,
               std::optional<std::string> name, std::optional<std::string> config_failure,
               std::optional<std::string> build_failure, std::optional<std::string> play_failure)
        : shared_(std::move(shared)),
          config_(config),
          name_(std::move(name)),
          config_failure_(std::move(config_failure)),
          build_failure_(std::move(build_failure)),
          play_failure_(std::move(play_failure)) {}

    Result<std::string> name() override {
        if (!name_) return make_error("the device name cannot be read");
        return *name_;
    }
    Result<platform::InputConfig> default_input_config() override {
        if (config_failure_) return make_error(*config_failure_);
        return config_;
    }
    Result<std::unique_ptr<platform::InputStream>> build_input_stream(
        const platform::InputConfig&, platform::DataCallback data, platform::ErrorCallback error) override {
        if (build_failure_) return make_error(*build_failure_);
        if (play_failure_) return std::unique_ptr<platform::InputStream>(new FailingPlay(*play_failure_));
        return std::unique_ptr<platform::InputStream>(
            new FakeStream(shared_, std::move(data), std::move(error)));
    }

  private:
    class FailingPlay : public platform::InputStream {
      public:
        explicit FailingPlay(std::string why) : why_(std::move(why)) {}
        Result<void> play() override { return make_error(why_); }
        Result<void> pause() override { return ok(); }

      private:
        std::string why_;
    };

    std::shared_ptr<FakeAudioCapture::Shared> shared_;
    platform::InputConfig config_;
    std::optional<std::string> name_, config_failure_, build_failure_, play_failure_;
};

}  // namespace

Result<std::unique_ptr<platform::InputDevice>> FakeAudioCapture::default_input_device() {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->lookups;
    }
    if (lookup_failure) return make_error(*lookup_failure);
    if (!device) return std::unique_ptr<platform::InputDevice>();
    return std::unique_ptr<platform::InputDevice>(
        std::make_unique<FakeDevice>(shared_, *device, name, config_failure, build_failure, play_failure));
}

void FakeAudioCapture::push(FakeBuffer buffer) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(buffer));
    }
    shared_->changed.notify_all();
}

void FakeAudioCapture::report_error(std::string message) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->errors.push_back(std::move(message));
    }
    shared_->changed.notify_all();
}

bool FakeAudioCapture::wait_delivered(std::size_t count, int timeout_ms) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [&] { return shared_->delivered >= count; });
}

std::size_t FakeAudioCapture::delivered() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->delivered;
}
std::size_t FakeAudioCapture::streams_built() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->built;
}
std::size_t FakeAudioCapture::streams_alive() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->alive;
}
std::size_t FakeAudioCapture::lookups() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lookups;
}

}  // namespace vocaria::fake
