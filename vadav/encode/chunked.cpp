#include "vadav/encode/chunked.h"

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

#include "vadav/read/wavfile.h"

namespace vadav {

namespace {

constexpr long kBlockFrames = 4608;
// Bytes of frames a chunk keeps in memory before it writes them to its spool.
constexpr std::size_t kTail = 256 * 1024;  // input frames per read, as in a one-thread encoding
// Frames ready to be joined before a waiting joiner is woken.
constexpr std::int64_t kJoinerBatch = 64;
constexpr std::int64_t kNoSeam = std::numeric_limits<std::int64_t>::max();
// How long an idle chunk thread sleeps at most before it looks at the stop request again.
constexpr std::chrono::milliseconds kIdleWait{10};
// How often a chunk's thread looks at the driving thread's priority.
constexpr std::chrono::milliseconds kPriorityLook{20};

int ThreadId() {
    thread_local const int id = int(syscall(SYS_gettid));
    return id;
}

// A chunk's thread runs at no higher priority than the thread driving the encoding: it
// starts with that thread's (threads inherit it) and follows it down when it is lowered. Linux
// lets an ordinary user lower a thread's priority but not raise it again, so a raise reaches
// the chunks of the next file only. It looks at the driver every kPriorityLook at most: four
// system calls before every block were a measurable part of a fast encoding.
void FollowPriority(int driver) {
    const int self = ThreadId();
    thread_local std::chrono::steady_clock::time_point nextLook{};
    const auto now = std::chrono::steady_clock::now();
    if (driver <= 0 || now < nextLook)
        return;
    nextLook = now + kPriorityLook;
    errno = 0;
    const int niceDriver = getpriority(PRIO_PROCESS, id_t(driver));
    if (errno != 0)
        return;
    errno = 0;
    const int niceSelf = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0 && niceDriver > niceSelf)
        setpriority(PRIO_PROCESS, id_t(self), niceDriver);
    if (sched_getscheduler(driver) == SCHED_IDLE && sched_getscheduler(0) != SCHED_IDLE) {
        sched_param param{};
        sched_setscheduler(0, SCHED_IDLE, &param);
    }
}

// Gives a vector's memory back (assigning {} would keep its capacity).
template <class T>
void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// libmp3lame's instances are independent, but making them is kept to one at a time.
std::mutex g_makeLame;

}  // namespace

struct ChunkedEncoding::Chunk {
    std::size_t index = 0;
    std::int64_t firstFrame = 0;  // first frame its encoder makes
    std::int64_t ownStart = 0;    // its nominal part: [ownStart, ownEnd)
    std::int64_t ownEnd = kNoSeam;
    bool last = false;

    // Guarded by the owner's mutex.
    std::vector<layer3::Frame> frames;  // every frame made, from firstFrame on
    std::vector<std::int64_t> offsets;  // where each lies in the spool
    bool busy = false;                  // a thread works on it
    bool started = false;               // counted as open
    bool retired = false;               // its encoder is closed
    bool reachedEnd = false;            // its frames run to the end of the stream
    std::size_t cursor = 0;             // the seam candidate being tried
    bool seamDecided = false;
    std::int64_t seam = kNoSeam;  // the next chunk takes over here
    bool toEnd = false;           // no seam: this chunk runs to the end of the stream
    std::vector<unsigned char> prefix;
    long tagOffset = -1;
    std::vector<unsigned char> tagTemplate;
    // Heads and main data of the frames made, at their offsets: the newest in memory (tail,
    // from tailBase on), older ones spilled to an unlinked temporary file (spool).
    std::vector<unsigned char> tail;
    std::int64_t tailBase = 0;
    std::FILE* spool = nullptr;
    int spoolFd = -1;

    std::atomic<std::int64_t> inputDone{0};
    std::atomic<std::int64_t> framesMade{0};
    std::atomic<std::int64_t> bytesMade{0};

    // Touched only by the thread that has it busy.
    bool initialized = false;
    lame_global_struct* lame = nullptr;
    bool ownsLame = false;
    std::int64_t spoolBytes = 0;
    WavReader reader;
    SoundInput sound;
    std::vector<std::int32_t> interleaved;
    std::vector<float> samples;  // from sound, interleaved
    std::vector<float> leftFloat;
    std::vector<float> rightFloat;
    std::vector<int> left;
    std::vector<int> right;
    std::vector<unsigned char> mp3;
    std::int64_t inputRead = 0;  // input frames fed to the encoder, from its own first sample
    std::unique_ptr<layer3::Splitter> splitter;
    std::vector<layer3::Frame> fresh;
    std::vector<std::int64_t> freshOffsets;
    std::vector<unsigned char> freshBytes;
};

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

bool ChunkedEncoding::start(const Plan& plan, lame_global_struct* first, std::string& error) {
    m_plan = plan;
    m_plan.threads = std::max(1, std::min(plan.threads, int(plan.starts.size())));
    m_firstLame = first;
    m_driver.store(ThreadId());
    const std::size_t n = plan.starts.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = std::make_unique<Chunk>();
        c->index = i;
        c->ownStart = plan.starts[i];
        c->firstFrame = i == 0 ? 0 : std::max<std::int64_t>(0, c->ownStart - kPreRoll);
        c->last = i + 1 == n;
        c->ownEnd = c->last ? kNoSeam : plan.starts[i + 1];
        m_chunks.push_back(std::move(c));
    }
    m_endsAt = n;
    m_joiner = std::make_unique<layer3::Joiner>(
        [this](const unsigned char* data, std::size_t bytes) { return (*m_sink)(data, bytes); });
    m_inline = m_plan.threads == 1;
    if (m_inline)
        return true;
    // The threads wait until all of them run: when one cannot start, the caller's instance is
    // still untouched.
    try {
        for (int i = 0; i < m_plan.threads; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        stop();
        error = std::string("cannot start a thread: ") + e.what();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready = true;
    }
    m_work.notify_all();
    return true;
}

void ChunkedEncoding::stop() {
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        notifyLocked();
    }
    m_work.notify_all();
    joinAll();
}

void ChunkedEncoding::joinAll() {
    for (std::thread& t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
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
        if (c->index + 1 >= m_endsAt || !c->seamDecided || c->toEnd)
            break;
        out.push_back(c->seam);
    }
    return out;
}

std::int64_t ChunkedEncoding::made(const Chunk& chunk) const {
    return chunk.firstFrame + std::int64_t(chunk.frames.size());
}

// The frames a chunk must have made (unless it reached the end): those surely its own, the
// one its seam search tries, and those the previous chunk's seam search looks at.
std::int64_t ChunkedEncoding::demand(const Chunk& chunk) const {
    if (chunk.index >= m_endsAt)
        return 0;
    if (chunk.last || chunk.toEnd)
        return kNoSeam;
    std::int64_t d = chunk.ownEnd - kSearchBehind;
    if (!chunk.seamDecided)
        d = std::max(d, chunk.ownEnd + SeamCandidate(chunk.cursor) + 1);
    if (chunk.index > 0) {
        const Chunk& prev = *m_chunks[chunk.index - 1];
        if (!prev.seamDecided)
            d = std::max(d, prev.ownEnd + SeamCandidate(prev.cursor) + kCatchUp);
    }
    return d;
}

// Whether nothing more will be asked of a chunk's encoder.
bool ChunkedEncoding::done(const Chunk& chunk) const {
    if (chunk.index >= m_endsAt)
        return true;
    const bool own = chunk.last || chunk.toEnd ? chunk.reachedEnd : chunk.seamDecided;
    return own && (chunk.index == 0 || m_chunks[chunk.index - 1]->seamDecided);
}

// Tries the seam candidates of a chunk in their order, as far as the frames made allow. True
// when the seam was decided.
bool ChunkedEncoding::advanceSeam(Chunk& chunk) {
    if (chunk.seamDecided || chunk.last || chunk.index + 1 >= m_endsAt)
        return false;
    const Chunk& next = *m_chunks[chunk.index + 1];
    // Past the first frame the next chunk's own seam could be at, that chunk would be left
    // with nothing: this one then runs on to the end, and those after it are dropped.
    const std::int64_t limit = next.last ? kNoSeam : next.ownEnd - kSearchBehind;
    for (;; ++chunk.cursor) {
        const std::int64_t s = chunk.ownEnd + SeamCandidate(chunk.cursor);
        if (s >= limit || (chunk.reachedEnd && made(chunk) < s + 1)) {
            chunk.toEnd = true;
            chunk.seamDecided = true;
            m_endsAt = std::min(m_endsAt, chunk.index + 1);
            return true;
        }
        if (s < next.firstFrame + (kPreRoll - kSearchBehind) || s <= chunk.ownStart)
            continue;
        if (made(chunk) < s + 1 || (made(next) < s + kCatchUp && !next.reachedEnd))
            return false;
        if (SeamFits(chunk.frames, chunk.firstFrame, next.frames, next.firstFrame, s)) {
            chunk.seam = s;
            chunk.seamDecided = true;
            return true;
        }
    }
}

void ChunkedEncoding::advanceSeams() {
    for (std::size_t i = 0; i + 1 < std::min(m_endsAt, m_chunks.size()); ++i)
        advanceSeam(*m_chunks[i]);
}

// The frames of a chunk the joiner may take now: those surely its own, before its seam once
// known, else before the first frame a seam could be at.
std::int64_t ChunkedEncoding::joinable(const Chunk& chunk) const {
    std::int64_t limit = made(chunk);
    if (!chunk.last && !chunk.toEnd)
        limit = std::min(limit, chunk.seamDecided ? chunk.seam : chunk.ownEnd - kSearchBehind);
    return limit;
}

// Whether the waiting joiner has enough to do to be worth waking: a batch of frames, the end of
// the chunk it joins, or a failure. Waking it after every block cost two context switches a
// block, paid by the encoding threads.
bool ChunkedEncoding::joinerHasWork() const {
    if (!m_failure.empty() || m_stop.load() || m_current >= m_chunks.size())
        return true;
    const Chunk& c = *m_chunks[m_current];
    if ((c.last || c.toEnd) ? c.reachedEnd : c.seamDecided)
        return true;
    return joinable(c) >= m_taken + kJoinerBatch;
}

void ChunkedEncoding::notifyLocked() {
    if (m_idle > 0)
        m_work.notify_all();
    if (m_joinerWaiting && joinerHasWork())
        m_changed.notify_all();
}

// The lowest chunk with work: retiring one that is done, or encoding the next block of one
// that has not made what is asked of it. Lowest first keeps the open chunks few and lets the
// joiner go on; at most one more than there are threads is open at a time.
ChunkedEncoding::Task ChunkedEncoding::pickTask(Chunk*& chunk) {
    for (auto& p : m_chunks) {
        Chunk& c = *p;
        if (c.retired || c.busy)
            continue;
        if (done(c)) {
            if (!c.started) {
                c.retired = true;
                continue;
            }
            chunk = &c;
            return Task::Retire;
        }
        if (c.reachedEnd || made(c) >= demand(c))
            continue;
        if (!c.started) {
            if (m_open >= std::size_t(m_plan.threads) + 1)
                return Task::None;
            c.started = true;
            ++m_open;
        }
        chunk = &c;
        return Task::Encode;
    }
    return Task::None;
}

// Runs one task, unlocking while it works. False when there was none.
bool ChunkedEncoding::runTask(std::unique_lock<std::mutex>& lock) {
    Chunk* c = nullptr;
    const Task task = pickTask(c);
    if (task == Task::None)
        return false;
    c->busy = true;
    lock.unlock();
    std::string failure;
    bool ok = true;
    if (task == Task::Retire) {
        retire(*c);
    } else {
        if (!m_inline)
            FollowPriority(m_driver.load());
        ok = (c->initialized || startChunk(*c, failure)) && encodeBlock(*c, failure);
    }
    lock.lock();
    c->busy = false;
    if (task == Task::Retire) {
        c->retired = true;
        --m_open;
        if (m_current > c->index && c->spool != nullptr) {
            std::fclose(c->spool);
            c->spool = nullptr;
        }
    }
    if (!ok && m_failure.empty())
        m_failure = failure;
    advanceSeams();
    notifyLocked();
    return true;
}

void ChunkedEncoding::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ready && !stopped())
        m_work.wait_for(lock, kIdleWait);
    while (!stopped() && m_failure.empty()) {
        if (runTask(lock))
            continue;
        if (std::all_of(m_chunks.begin(), m_chunks.end(), [](const auto& c) { return c->retired; }))
            break;
        ++m_idle;
        m_work.wait_for(lock, kIdleWait);
        --m_idle;
    }
    notifyLocked();
}

bool ChunkedEncoding::startChunk(Chunk& chunk, std::string& failure) {
    if (chunk.index == 0) {
        chunk.lame = m_firstLame;
    } else {
        std::lock_guard<std::mutex> lock(g_makeLame);
        chunk.lame = m_plan.makeLame(failure);
        if (chunk.lame == nullptr)
            return false;
        chunk.ownsLame = true;
    }
    const std::int64_t spf = m_plan.samplesPerFrame;
    // Opened again by its path, a chunk would read whatever file has taken that name since
    // the encoding began, and the MP3 would join two recordings.
    const auto channels = std::size_t(m_plan.channels);
    if (m_plan.sound != nullptr) {
        // A converted stream restarts a little before the chunk, so the chunk's samples do
        // not depend on where any other chunk began.
        if (!chunk.sound.openSame(*m_plan.sound) ||
            !chunk.sound.seekOutput(chunk.firstFrame * spf)) {
            failure = m_plan.input + ": " + chunk.sound.error();
            return false;
        }
        chunk.samples.resize(std::size_t(kBlockFrames) * channels);
        chunk.leftFloat.resize(std::size_t(kBlockFrames));
        chunk.rightFloat.resize(std::size_t(kBlockFrames));
    } else if (m_plan.source == nullptr || !chunk.reader.openSame(*m_plan.source) ||
               !chunk.reader.seekFrame(std::uint64_t(chunk.firstFrame * spf))) {
        failure = m_plan.input + ": " + chunk.reader.error();
        return false;
    }
    chunk.interleaved.resize(std::size_t(kBlockFrames) * channels);
    chunk.left.resize(std::size_t(kBlockFrames));
    chunk.right.resize(std::size_t(kBlockFrames));
    chunk.mp3.resize(std::size_t(kBlockFrames) * 5 / 4 + 7200);
    if (chunk.index == 0)
        chunk.mp3.resize(chunk.mp3.size() + lame_get_id3v2_tag(chunk.lame, nullptr, 0));
    // Frames are collected for a block and published together.
    chunk.splitter = std::make_unique<layer3::Splitter>(
        [&chunk](const layer3::Frame& f, const unsigned char* head, const unsigned char* data) {
            chunk.fresh.push_back(f);
            chunk.freshOffsets.push_back(chunk.spoolBytes);
            chunk.freshBytes.insert(chunk.freshBytes.end(), head, head + f.headBytes);
            chunk.freshBytes.insert(chunk.freshBytes.end(), data, data + f.dataBytes);
            chunk.spoolBytes += f.headBytes + f.dataBytes;
        });
    chunk.initialized = true;
    return true;
}

// Keeps the frames in memory while they are few; past kTail bytes, those the joiner has taken
// are let go and the others written to the spool. Called with the mutex held.
bool ChunkedEncoding::spill(Chunk& chunk) {
    if (chunk.tail.size() < kTail)
        return true;
    std::int64_t keepFrom = chunk.tailBase;  // offset of the first byte still wanted
    if (chunk.index < m_current) {
        keepFrom = chunk.tailBase + std::int64_t(chunk.tail.size());
    } else if (chunk.index == m_current && m_taken > chunk.firstFrame) {
        const auto local = std::size_t(m_taken - chunk.firstFrame);
        keepFrom = local < chunk.offsets.size() ? chunk.offsets[local]
                                                : chunk.tailBase + std::int64_t(chunk.tail.size());
    }
    keepFrom = std::max(keepFrom, chunk.tailBase);
    // The spool is made only when something must wait in it: one thread seldom needs it.
    if (keepFrom < chunk.tailBase + std::int64_t(chunk.tail.size()) && chunk.spool == nullptr) {
        chunk.spool = std::tmpfile();
        if (chunk.spool == nullptr)
            return false;
        chunk.spoolFd = fileno(chunk.spool);
    }
    const unsigned char* p = chunk.tail.data() + (keepFrom - chunk.tailBase);
    const unsigned char* end = chunk.tail.data() + chunk.tail.size();
    std::int64_t at = keepFrom;
    while (p < end) {
        const ssize_t n = pwrite(chunk.spoolFd, p, std::size_t(end - p), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
    }
    chunk.tailBase += std::int64_t(chunk.tail.size());
    chunk.tail.clear();
    return true;
}

// Encodes the chunk's next block of input (or, at the end of the input, flushes its encoder)
// and publishes the frames that came out.
bool ChunkedEncoding::encodeBlock(Chunk& chunk, std::string& failure) {
    const int channels = m_plan.channels;
    const std::int64_t spf = m_plan.samplesPerFrame;
    const bool sound = m_plan.sound != nullptr;
    const long got = sound ? chunk.sound.read(chunk.samples.data(), kBlockFrames)
                           : chunk.reader.readFrames(chunk.interleaved.data(), kBlockFrames);
    if (got < 0) {
        failure = m_plan.input + ": " + (sound ? chunk.sound.error() : chunk.reader.error());
        return false;
    }
    int bytes = 0;
    if (got == 0) {
        bytes = lame_encode_flush(chunk.lame, chunk.mp3.data(), int(chunk.mp3.size()));
    } else {
        if (sound) {
            for (long i = 0; i < got; ++i) {
                chunk.leftFloat[std::size_t(i)] = chunk.samples[std::size_t(i * channels)];
                chunk.rightFloat[std::size_t(i)] =
                    chunk.samples[std::size_t(i * channels + channels - 1)];
            }
            bytes = lame_encode_buffer_ieee_float(chunk.lame, chunk.leftFloat.data(),
                                                  chunk.rightFloat.data(), int(got),
                                                  chunk.mp3.data(), int(chunk.mp3.size()));
        } else {
            for (long i = 0; i < got; ++i) {
                chunk.left[std::size_t(i)] = chunk.interleaved[std::size_t(i * channels)];
                chunk.right[std::size_t(i)] =
                    chunk.interleaved[std::size_t(i * channels + channels - 1)];
            }
            bytes = lame_encode_buffer_int(chunk.lame, chunk.left.data(), chunk.right.data(),
                                           int(got), chunk.mp3.data(), int(chunk.mp3.size()));
        }
        const std::int64_t ownFirst = chunk.ownStart * spf;
        const std::int64_t ownLast = chunk.last ? m_plan.inputFrames : chunk.ownEnd * spf;
        const std::int64_t from = chunk.firstFrame * spf + chunk.inputRead;
        chunk.inputRead += got;
        const std::int64_t to = from + got;
        chunk.inputDone.fetch_add(
            std::max<std::int64_t>(0, std::min(to, ownLast) - std::max(from, ownFirst)));
    }
    if (bytes < 0) {
        failure = "libmp3lame failed to encode (error " + std::to_string(bytes) + ")";
        return false;
    }
    if (!chunk.splitter->feed(chunk.mp3.data(), std::size_t(bytes))) {
        failure = "the encoder's stream cannot be joined: " + chunk.splitter->error();
        return false;
    }
    if (got == 0 && !chunk.splitter->atFrameBoundary()) {
        failure = "the encoder's stream ends inside a frame";
        return false;
    }
    std::int64_t global = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        global = made(chunk);
        if (global == 0 && !chunk.fresh.empty()) {
            // The prefix (ID3v2 tag, blank tag frame) comes before the first frame.
            chunk.prefix = chunk.splitter->prefix();
            chunk.tagOffset = chunk.splitter->tagOffset();
        }
        chunk.frames.insert(chunk.frames.end(), chunk.fresh.begin(), chunk.fresh.end());
        chunk.offsets.insert(chunk.offsets.end(), chunk.freshOffsets.begin(),
                             chunk.freshOffsets.end());
        chunk.tail.insert(chunk.tail.end(), chunk.freshBytes.begin(), chunk.freshBytes.end());
        if (got == 0)
            chunk.reachedEnd = true;
        if (!spill(chunk)) {
            failure = std::string("cannot write a temporary file: ") + std::strerror(errno);
            return false;
        }
    }
    chunk.freshBytes.clear();
    for (const layer3::Frame& f : chunk.fresh) {
        if (global >= chunk.ownStart && global < chunk.ownEnd) {
            chunk.framesMade.fetch_add(1);
            chunk.bytesMade.fetch_add(f.frameBytes);
        }
        ++global;
    }
    chunk.fresh.clear();
    chunk.freshOffsets.clear();
    return true;
}

// Closes a chunk's encoder once nothing more is asked of it; the first chunk's tag frame is
// taken first (its figures are replaced later).
void ChunkedEncoding::retire(Chunk& chunk) {
    if (chunk.index == 0 && chunk.initialized) {
        std::vector<unsigned char> tag(lame_get_lametag_frame(chunk.lame, nullptr, 0));
        if (!tag.empty())
            tag.resize(lame_get_lametag_frame(chunk.lame, tag.data(), tag.size()));
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk.tagTemplate = std::move(tag);
    }
    if (chunk.ownsLame && chunk.lame != nullptr)
        lame_close(chunk.lame);
    chunk.lame = nullptr;
    chunk.ownsLame = false;
    chunk.reader.close();
    chunk.sound.close();
    chunk.splitter.reset();
    Release(chunk.fresh);
    Release(chunk.freshOffsets);
    Release(chunk.freshBytes);
    Release(chunk.interleaved);
    Release(chunk.samples);
    Release(chunk.leftFloat);
    Release(chunk.rightFloat);
    Release(chunk.left);
    Release(chunk.right);
    Release(chunk.mp3);
}

int ChunkedEncoding::next(const Sink& sink, std::chrono::milliseconds wait, int maxFrames) {
    if (!m_error.empty())
        return -1;
    m_sink = &sink;
    m_driver.store(ThreadId());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool moved = false;
    bool worked = false;
    int frames = 0;
    for (;;) {
        if (stopped()) {
            m_error = "stopped";
            return -1;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_failure.empty()) {
            m_error = m_failure;
            lock.unlock();
            stop();
            return -1;
        }
        Chunk& c = *m_chunks[m_current];
        m_taken = m_nextFrame;
        if (!m_prefixSent) {
            const Chunk& first = *m_chunks[0];
            if (!first.frames.empty() || first.reachedEnd) {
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
        const bool toEnd = c.last || c.toEnd;
        const std::int64_t limit = joinable(c);
        if (m_prefixSent && m_nextFrame < limit) {
            const std::size_t local = std::size_t(m_nextFrame - c.firstFrame);
            const layer3::Frame f = c.frames[local];
            const std::int64_t offset = c.offsets[local];
            m_frameBuffer.resize(std::size_t(f.headBytes + f.dataBytes));
            const bool inMemory = offset >= c.tailBase;
            if (inMemory)
                std::memcpy(m_frameBuffer.data(), c.tail.data() + (offset - c.tailBase),
                            m_frameBuffer.size());
            const int fd = c.spoolFd;
            lock.unlock();
            // Spilled bytes do not change any more: read without the lock.
            if (!inMemory && pread(fd, m_frameBuffer.data(), m_frameBuffer.size(), offset) !=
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
        if (m_prefixSent && toEnd && c.reachedEnd && m_nextFrame >= limit && m_chunks[0]->retired) {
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
        if (m_prefixSent && !toEnd && c.seamDecided && m_nextFrame >= c.seam) {
            ++m_current;
            Release(c.frames);
            Release(c.offsets);
            Release(c.tail);
            if (c.retired && c.spool != nullptr) {
                std::fclose(c.spool);
                c.spool = nullptr;
            }
            continue;
        }
        if (m_inline) {
            // One block of encoding a call, so that a stop is as prompt as on one thread.
            if (worked)
                return 1;
            if (!runTask(lock)) {
                m_error = "the chunks cannot go on";
                return -1;
            }
            worked = true;
            continue;
        }
        if (moved || std::chrono::steady_clock::now() >= deadline)
            return 1;
        m_joinerWaiting = true;
        m_changed.wait_until(lock, deadline);
        m_joinerWaiting = false;
    }
}

}  // namespace vadav
