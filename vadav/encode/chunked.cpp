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

#include "vadav/encode/chunk.h"

namespace vadav {

namespace {

// Frames ready to be joined before a waiting joiner is woken.
constexpr std::int64_t kJoinerBatch = 64;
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

}  // namespace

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
