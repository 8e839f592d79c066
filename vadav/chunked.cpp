#include "vadav/chunked.h"

#include <lame/lame.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vadav/wavfile.h"

namespace vadav {

namespace {

constexpr long kBlockFrames = 4608;  // input frames per read, as in a one-thread encoding
// Seams are looked for from a few frames before a chunk's nominal end to some after it.
constexpr std::int64_t kSearchBehind = 8;
constexpr std::int64_t kSearchAhead = 24;
// Frames within which the later chunk's reservoir layout must catch up with its own.
constexpr std::size_t kCatchUp = 48;
constexpr std::int64_t kNoSeam = std::numeric_limits<std::int64_t>::max();

int ThreadId() {
    return int(syscall(SYS_gettid));
}

// A chunk's thread runs at no higher priority than the thread driving the encoding: it
// starts with that thread's (threads inherit it) and follows it down when it is lowered. Linux
// lets an ordinary user lower a thread's priority but not raise it again, so a raise reaches
// the chunks of the next file only.
void FollowPriority(int driver) {
    if (driver <= 0)
        return;
    errno = 0;
    const int niceDriver = getpriority(PRIO_PROCESS, id_t(driver));
    if (errno != 0)
        return;
    const int self = ThreadId();
    errno = 0;
    const int niceSelf = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0 && niceDriver > niceSelf)
        setpriority(PRIO_PROCESS, id_t(self), niceDriver);
    if (sched_getscheduler(driver) == SCHED_IDLE && sched_getscheduler(0) != SCHED_IDLE) {
        sched_param param{};
        sched_setscheduler(0, SCHED_IDLE, &param);
    }
}

}  // namespace

struct ChunkedEncoding::Chunk {
    std::size_t index = 0;
    lame_global_struct* lame = nullptr;
    bool ownsLame = false;
    std::int64_t firstFrame = 0;  // first frame its encoder makes
    std::int64_t ownStart = 0;    // its nominal part: [ownStart, ownEnd)
    std::int64_t ownEnd = kNoSeam;
    bool last = false;

    std::FILE* spool = nullptr;  // heads and main data of the frames made
    int spoolFd = -1;            // the same, for reading at an offset while it is written
    std::int64_t spoolBytes = 0;

    // Guarded by the owner's mutex.
    std::vector<layer3::Frame> frames;  // every frame made, from firstFrame on
    std::vector<std::int64_t> offsets;  // where each lies in the spool
    std::int64_t seam = kNoSeam;        // the next chunk takes over here
    bool finished = false;              // no more frames will come
    bool reachedEnd = false;            // its frames run to the end of the stream
    bool failed = false;
    std::vector<unsigned char> prefix;
    long tagOffset = -1;
    std::vector<unsigned char> tagTemplate;

    std::atomic<std::int64_t> inputDone{0};
    std::atomic<std::int64_t> framesMade{0};
    std::atomic<std::int64_t> bytesMade{0};

    WavReader reader;
    std::vector<std::int32_t> interleaved;
    std::vector<int> left;
    std::vector<int> right;
    std::vector<unsigned char> mp3;
    std::int64_t inputRead = 0;  // input frames fed to the encoder, from its own first sample
    std::string failure;
    std::thread thread;
};

int ChunkedEncoding::ChunksFor(std::int64_t mp3Frames, int threads) {
    if (threads <= 1)
        return 1;
    return int(std::clamp<std::int64_t>(mp3Frames / kMinChunkFrames, 1, threads));
}

ChunkedEncoding::ChunkedEncoding() = default;

ChunkedEncoding::~ChunkedEncoding() {
    stop();
    for (auto& c : m_chunks) {
        if (c->ownsLame && c->lame != nullptr)
            lame_close(c->lame);
        if (c->spool != nullptr)
            std::fclose(c->spool);
    }
}

bool ChunkedEncoding::start(const Plan& plan, std::vector<lame_global_struct*> lames,
                            std::string& error) {
    m_plan = plan;
    m_driver.store(ThreadId());
    const std::size_t n = plan.starts.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = std::make_unique<Chunk>();
        c->index = i;
        c->lame = lames[i];
        c->ownsLame = i > 0;
        c->ownStart = plan.starts[i];
        c->firstFrame = i == 0 ? 0 : std::max<std::int64_t>(0, c->ownStart - kPreRoll);
        c->last = i + 1 == n;
        c->ownEnd = c->last ? kNoSeam : plan.starts[i + 1];
        m_chunks.push_back(std::move(c));
    }
    for (auto& c : m_chunks) {
        c->spool = std::tmpfile();
        if (c->spool == nullptr) {
            error = std::string("cannot make a temporary file: ") + std::strerror(errno);
            return false;
        }
        c->spoolFd = fileno(c->spool);
    }
    m_joiner = std::make_unique<layer3::Joiner>(
        [this](const unsigned char* data, std::size_t bytes) { return (*m_sink)(data, bytes); });
    // The first chunk's thread, which encodes with the caller's libmp3lame instance, starts
    // last: when any thread cannot start, that instance is still untouched.
    try {
        for (auto c = m_chunks.rbegin(); c != m_chunks.rend(); ++c)
            (*c)->thread = std::thread([this, chunk = c->get()] { work(*chunk); });
    } catch (const std::system_error& e) {
        stop();
        error = std::string("cannot start a thread: ") + e.what();
        return false;
    }
    return true;
}

void ChunkedEncoding::stop() {
    m_stop.store(true);
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
    joinAll();
}

void ChunkedEncoding::joinAll() {
    for (auto& c : m_chunks) {
        if (c->thread.joinable())
            c->thread.join();
    }
}

std::int64_t ChunkedEncoding::inputDone() const {
    std::int64_t sum = 0;
    for (const auto& c : m_chunks)
        sum += c->inputDone.load();
    return sum;
}

std::int64_t ChunkedEncoding::framesMade() const {
    std::int64_t sum = 0;
    for (const auto& c : m_chunks)
        sum += c->framesMade.load();
    return sum;
}

std::int64_t ChunkedEncoding::bytesMade() const {
    std::int64_t sum = 0;
    for (const auto& c : m_chunks)
        sum += c->bytesMade.load();
    return sum;
}

std::vector<std::int64_t> ChunkedEncoding::seams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::int64_t> out;
    for (const auto& c : m_chunks) {
        if (c->reachedEnd || c->seam == kNoSeam)
            break;
        out.push_back(c->seam);
    }
    return out;
}

void ChunkedEncoding::finishChunk(Chunk& chunk, const std::string& failure) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk.finished = true;
        if (!failure.empty()) {
            chunk.failed = true;
            chunk.failure = failure;
        }
    }
    m_changed.notify_all();
}

void ChunkedEncoding::work(Chunk& chunk) {
    const int channels = m_plan.channels;
    const std::int64_t spf = m_plan.samplesPerFrame;
    std::string failure;
    auto failWith = [&](const std::string& why) { finishChunk(chunk, why); };
    if (!chunk.reader.open(m_plan.input.c_str()) ||
        !chunk.reader.seekFrame(std::uint64_t(chunk.firstFrame * spf))) {
        failWith(m_plan.input + ": " + chunk.reader.error());
        return;
    }
    chunk.interleaved.resize(std::size_t(kBlockFrames) * std::size_t(channels));
    chunk.left.resize(std::size_t(kBlockFrames));
    chunk.right.resize(std::size_t(kBlockFrames));
    chunk.mp3.resize(std::size_t(kBlockFrames) * 5 / 4 + 7200);
    if (chunk.index == 0)
        chunk.mp3.resize(chunk.mp3.size() + lame_get_id3v2_tag(chunk.lame, nullptr, 0));

    // Frames go to the spool as they come and are published once flushed, a block at a time.
    bool splitFailed = false;
    std::vector<layer3::Frame> fresh;
    std::vector<std::int64_t> freshOffsets;
    layer3::Splitter splitter(
        [&](const layer3::Frame& f, const unsigned char* head, const unsigned char* data) {
            if (splitFailed)
                return;
            if (std::fwrite(head, 1, std::size_t(f.headBytes), chunk.spool) !=
                    std::size_t(f.headBytes) ||
                std::fwrite(data, 1, std::size_t(f.dataBytes), chunk.spool) !=
                    std::size_t(f.dataBytes)) {
                failure = std::string("cannot write a temporary file: ") + std::strerror(errno);
                splitFailed = true;
                return;
            }
            fresh.push_back(f);
            freshOffsets.push_back(chunk.spoolBytes);
            chunk.spoolBytes += f.headBytes + f.dataBytes;
        });
    auto publish = [&] {
        if (fresh.empty())
            return true;
        if (std::fflush(chunk.spool) != 0) {
            failure = std::string("cannot write a temporary file: ") + std::strerror(errno);
            return false;
        }
        std::int64_t global = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            global = chunk.firstFrame + std::int64_t(chunk.frames.size());
            if (global == 0) {
                // The prefix (ID3v2 tag, blank tag frame) comes before the first frame.
                chunk.prefix = splitter.prefix();
                chunk.tagOffset = splitter.tagOffset();
            }
            chunk.frames.insert(chunk.frames.end(), fresh.begin(), fresh.end());
            chunk.offsets.insert(chunk.offsets.end(), freshOffsets.begin(), freshOffsets.end());
        }
        for (const layer3::Frame& f : fresh) {
            if (global >= chunk.ownStart && global < chunk.ownEnd) {
                chunk.framesMade.fetch_add(1);
                chunk.bytesMade.fetch_add(f.frameBytes);
            }
            ++global;
        }
        fresh.clear();
        freshOffsets.clear();
        // No notice: waking the joiner for every block would cost more than it gains; it
        // and a chunk waiting for its neighbour look again on their own.
        return true;
    };

    auto made = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return chunk.firstFrame + std::int64_t(chunk.frames.size());
    };
    auto feed = [&](int bytes) {
        if (bytes < 0) {
            failure = "libmp3lame failed to encode (error " + std::to_string(bytes) + ")";
            return false;
        }
        if (!splitter.feed(chunk.mp3.data(), std::size_t(bytes))) {
            failure = "the encoder's stream cannot be joined: " + splitter.error();
            return false;
        }
        if (splitFailed)
            return false;
        return publish();
    };
    const std::int64_t ownFirstSample = chunk.ownStart * spf;
    const std::int64_t ownLastSample = chunk.last ? m_plan.inputFrames : chunk.ownEnd * spf;
    std::int64_t need = chunk.last ? kNoSeam : chunk.ownEnd + kSearchAhead;
    std::int64_t searchedTo = chunk.ownEnd - kSearchBehind;
    bool firstSearch = true;
    for (;;) {
        if (stopped()) {
            failWith("stopped");
            return;
        }
        FollowPriority(m_driver.load());
        if (!chunk.last && made() >= need) {
            bool found = false;
            if (!findSeam(chunk, searchedTo, need - 1, firstSearch, found)) {
                failWith(failure.empty() ? "stopped" : failure);
                return;
            }
            firstSearch = false;
            searchedTo = need;
            if (found)
                break;
            need += kSearchAhead;
            continue;
        }
        const long got = chunk.reader.readFrames(chunk.interleaved.data(), kBlockFrames);
        if (got < 0) {
            failWith(m_plan.input + ": " + chunk.reader.error());
            return;
        }
        if (got == 0) {
            // The input ended before a seam was found (or this is the last chunk).
            const int bytes =
                lame_encode_flush(chunk.lame, chunk.mp3.data(), int(chunk.mp3.size()));
            if (!feed(bytes)) {
                failWith(failure);
                return;
            }
            if (!splitter.atFrameBoundary()) {
                failWith("the encoder's stream ends inside a frame");
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            chunk.reachedEnd = true;
            break;
        }
        for (long i = 0; i < got; ++i) {
            chunk.left[std::size_t(i)] = chunk.interleaved[std::size_t(i * channels)];
            chunk.right[std::size_t(i)] =
                chunk.interleaved[std::size_t(i * channels + channels - 1)];
        }
        const int bytes = lame_encode_buffer_int(chunk.lame, chunk.left.data(), chunk.right.data(),
                                                 int(got), chunk.mp3.data(), int(chunk.mp3.size()));
        const std::int64_t from = chunk.firstFrame * spf + chunk.inputRead;
        chunk.inputRead += got;
        const std::int64_t to = from + got;
        const std::int64_t counted =
            std::max<std::int64_t>(0, std::min(to, ownLastSample) - std::max(from, ownFirstSample));
        chunk.inputDone.fetch_add(counted);
        if (!feed(bytes)) {
            failWith(failure);
            return;
        }
    }
    if (chunk.index == 0) {
        // libmp3lame's own tag frame for the first chunk; its figures are replaced later.
        std::vector<unsigned char> tag(lame_get_lametag_frame(chunk.lame, nullptr, 0));
        if (!tag.empty())
            tag.resize(lame_get_lametag_frame(chunk.lame, tag.data(), tag.size()));
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk.tagTemplate = std::move(tag);
    }
    finishChunk(chunk, "");
}

// Looks for a seam in [from, to]: nearest to the chunk's nominal end first on the first
// search, then in order. False when stopped or the next chunk failed.
bool ChunkedEncoding::findSeam(Chunk& chunk, std::int64_t from, std::int64_t to, bool nearestFirst,
                               bool& found) {
    found = false;
    Chunk& next = *m_chunks[chunk.index + 1];
    std::vector<std::int64_t> order;
    for (std::int64_t s = from; s <= to; ++s)
        order.push_back(s);
    if (nearestFirst) {
        const std::int64_t nominal = chunk.ownEnd;
        std::stable_sort(order.begin(), order.end(), [nominal](std::int64_t a, std::int64_t b) {
            return std::llabs(a - nominal) < std::llabs(b - nominal);
        });
    }
    for (const std::int64_t s : order) {
        if (s < next.firstFrame + (kPreRoll - kSearchBehind) || s <= chunk.ownStart)
            continue;
        // Wait until the next chunk has made the frames the check looks at. A stop request
        // does not notify: look again now and then.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!(stopped() || next.finished ||
                 next.firstFrame + std::int64_t(next.frames.size()) >= s + std::int64_t(kCatchUp)))
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        if (stopped() || next.failed)
            return false;
        const std::int64_t nextMade = next.firstFrame + std::int64_t(next.frames.size());
        if (next.finished && nextMade < s + std::int64_t(kCatchUp) && !next.reachedEnd) {
            // The next chunk stopped short of here (it handed over to the one after it): no
            // seam with it can come any more; this chunk goes on to the end of the input.
            lock.unlock();
            return true;
        }
        lock.unlock();
        if (seamFits(chunk, next, s)) {
            std::lock_guard<std::mutex> guard(m_mutex);
            chunk.seam = s;
            found = true;
            return true;
        }
    }
    return true;
}

bool ChunkedEncoding::seamFits(const Chunk& chunk, const Chunk& next, std::int64_t seam) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t mine = std::size_t(seam - chunk.firstFrame);
    const std::size_t theirs = std::size_t(seam - next.firstFrame);
    if (mine == 0 || mine >= chunk.frames.size() || theirs == 0 || theirs >= next.frames.size())
        return false;
    const layer3::Frame& before = chunk.frames[mine - 1];
    const layer3::Frame& theirsBefore = next.frames[theirs - 1];
    if (std::memcmp(before.lastBlockType, theirsBefore.lastBlockType, 2) != 0)
        return false;
    // The reservoir this chunk leaves before the seam frame is at least what its own encoder
    // left there, which is that frame's main_data_begin.
    const int room = chunk.frames[mine].mainDataBegin;
    const std::size_t count = std::min(kCatchUp, next.frames.size() - theirs);
    return layer3::Follows(room, next.frames.data() + theirs, count);
}

int ChunkedEncoding::next(const Sink& sink, std::chrono::milliseconds wait, int maxFrames) {
    if (!m_error.empty())
        return -1;
    m_sink = &sink;
    m_driver.store(ThreadId());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool moved = false;
    int frames = 0;
    for (;;) {
        if (stopped()) {
            m_error = "stopped";
            return -1;
        }
        Chunk& c = *m_chunks[m_current];
        std::unique_lock<std::mutex> lock(m_mutex);
        // A chunk that fails makes those waiting for it give up as stopped; the first other
        // reason is the one to tell.
        for (const auto& other : m_chunks) {
            if (other->failed && (m_error.empty() || m_error == "stopped"))
                m_error = other->failure;
        }
        if (!m_error.empty()) {
            lock.unlock();
            stop();
            return -1;
        }
        if (!m_prefixSent) {
            Chunk& first = *m_chunks[0];
            if (first.frames.empty() && !first.finished) {
                // Nothing yet.
            } else {
                const std::vector<unsigned char> prefix = first.prefix;
                m_tagOffset = first.tagOffset;
                lock.unlock();
                if (!prefix.empty() && !sink(prefix.data(), prefix.size())) {
                    m_error = "cannot write";
                    return -1;
                }
                m_prefixSent = true;
                moved = true;
                continue;
            }
        }
        // Frames of this chunk that are certainly its own: before its seam once known, else
        // before the first frame a seam could be at.
        const std::int64_t made = c.firstFrame + std::int64_t(c.frames.size());
        std::int64_t limit = made;
        if (!c.reachedEnd) {
            if (c.seam != kNoSeam)
                limit = std::min(limit, c.seam);
            else if (!c.last)
                limit = std::min(limit, c.ownEnd - kSearchBehind);
        }
        if (m_prefixSent && m_nextFrame < limit) {
            const std::size_t local = std::size_t(m_nextFrame - c.firstFrame);
            const layer3::Frame f = c.frames[local];
            const std::int64_t offset = c.offsets[local];
            lock.unlock();
            m_frameBuffer.resize(std::size_t(f.headBytes + f.dataBytes));
            if (pread(c.spoolFd, m_frameBuffer.data(), m_frameBuffer.size(), offset) !=
                ssize_t(m_frameBuffer.size())) {
                m_error = std::string("cannot read a temporary file: ") + std::strerror(errno);
                return -1;
            }
            if (!m_joiner->add(f, m_frameBuffer.data(), m_frameBuffer.data() + f.headBytes)) {
                m_error = "the chunks' frames could not be joined";
                return -1;
            }
            ++m_nextFrame;
            moved = true;
            if (++frames >= maxFrames)
                return 1;
            continue;
        }
        if (m_prefixSent && c.finished && m_nextFrame >= limit) {
            const bool end = c.reachedEnd || c.last;
            if (end) {
                m_tagTemplate = m_chunks[0]->tagTemplate;
                lock.unlock();
                if (!m_joiner->finish()) {
                    m_error = "cannot write";
                    return -1;
                }
                stop();  // chunks after one that reached the end have nothing to give
                m_stop.store(false);
                return 0;
            }
            ++m_current;
            continue;
        }
        if (moved || std::chrono::steady_clock::now() >= deadline)
            return 1;
        m_changed.wait_until(lock, deadline);
    }
}

}  // namespace vadav
