// The store queue and its thread; see store_queue.h.
#include "store_queue.h"

#include "clock.h"
#include "log.h"
#include "read_cache.h"

#include <chrono>  // Required for: std::chrono
#include <cstring> // Required for: memcpy()

namespace {

void Serve(StoreQueue& q) {
    static StoreJob* batch[STORE_BATCH_MAX]; // Only this thread uses them
    static StoreWrite writes[STORE_BATCH_MAX];
    for (;;) {
        int n = 0;
        {
            std::unique_lock<std::mutex> hold(q.lock);
            q.ready.wait(hold, [&q] { return q.count > 0 || q.stopping; });
            if (q.count == 0) return; // Stopping and nothing left
            // Takes what is there without waiting for more; jobs arriving during the transaction
            // form the next batch. The lock is dropped before the store call, so QueuePush is not
            // held up.
            while (q.count > 0 && n < STORE_BATCH_MAX) {
                batch[n++] = q.ring[q.head];
                q.head = (q.head + 1) % SERVER_QUEUE_MAX;
                q.count--;
            }
        }
        int w = 0;
        // Reads add no write but stay in the batch: a score, a read and a score give n 3 and w 2.
        // With w 0 the store call only reads.
        for (int i = 0; i < n; i++)
            if (batch[i]->hasMessage) writes[w++] = {&batch[i]->m, batch[i]->nowMs};
        static TopTable top;
        memset(&top, 0, sizeof top);
        int ok = StoreExchangeBatch(*q.store, writes, w, top) == 1;
        if (!ok) {
            char why[STORE_ERROR_CHARS];
            StoreError(*q.store, why, (int)sizeof why);
            Log("store error: %s", why);
        }
        static char reply[SCORE_REPLY_MAX];
        int len = ok ? WriteScoreReply(top, reply, (int)sizeof reply) : 0;
        if (q.top.usable) { // A failed store call empties it: reads then go to the store
            std::lock_guard<std::mutex> hold(q.top.lock);
            if (len > 0) memcpy(q.top.text, reply, (size_t)len);
            // Replaced before the jobs are answered, so a client reading after its score was
            // accepted does not get the older top; len 0 after a failure makes CachedAnswer
            // decline.
            q.top.len = len;
            q.top.readMs = MonoMs();
        }
        for (int i = 0; i < n; i++) {
            JobAnswer(*batch[i], reply, len);
            batch[i]->done(batch[i]);
        }
    }
}

} // namespace

void JobAnswer(StoreJob& job, const char* reply, int len) {
    if (len <= 0) {
        static const char UNAVAILABLE[] = "store unavailable\n";
        memcpy(job.reply, UNAVAILABLE, sizeof UNAVAILABLE);
        job.replyLen = (int)sizeof UNAVAILABLE - 1;
        job.status = 503;
        return;
    }
    memcpy(job.reply, reply, (size_t)len);
    job.replyLen = len;
    job.status = job.verdict == MSG_OK ? 200 : 400;
}

int CachedAnswer(StoreQueue& q, StoreJob& job) {
    if (!q.top.usable || job.hasMessage) return 0;
    std::lock_guard<std::mutex> hold(q.top.lock);
    // Text exactly 2000 ms old is still served; from 2001 ms the read goes to the queue, whose
    // transaction renews it.
    if (q.top.len <= 0 || MonoMs() - q.top.readMs > TOP_FRESH_MS) return 0;
    JobAnswer(job, q.top.text, q.top.len);
    return 1;
}

void QueueStart(StoreQueue& q, ScoreStore& store, int capacity) {
    q.store = &store;
    q.capacity = capacity < 1 ? 1 : capacity > SERVER_QUEUE_MAX ? SERVER_QUEUE_MAX : capacity;
    q.stopping = 0;
    // Decided once here, so the store must be open already. Other servers may write to a
    // PostgreSQL database, which would leave a local copy behind.
    q.top.usable = store.kind == STORE_SQLITE;
    // Started last, since the thread uses the fields above; it holds a reference, so q must
    // outlive it.
    q.worker = std::thread(Serve, std::ref(q));
}

int QueuePush(StoreQueue& q, StoreJob* job) {
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.stopping || q.count >= q.capacity) return 0;
    // The tail lies count places after head. Capacity never exceeds the ring size, so a waiting
    // job is not overwritten.
    q.ring[(q.head + q.count) % SERVER_QUEUE_MAX] = job;
    q.count++;
    q.ready.notify_one();
    return 1;
}

void QueueStop(StoreQueue& q) {
    {
        std::lock_guard<std::mutex> hold(q.lock);
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep. The join comes after the lock is released, as the worker needs it to drain the
        // ring.
        q.stopping = 1;
        q.ready.notify_all();
    }
    if (q.worker.joinable()) q.worker.join();
}

namespace {

void RunApiJob(ApiQueue& q, ApiJob& job) {
    if (q.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(q.delayMs));
    if (job.kind == API_JOB_HEAD)
        job.refused = ApiHeadCheck(*q.api, job.method, *job.target, job.authorization, job.reply,
                                   job.length, job.nowMs);
    else if (!q.reads ||
             !ReadCacheServe(*q.reads, job.method, *job.target, job.ifNoneMatch, job.reply))
        ApiAnswer(*q.api, job.method, *job.target, *job.body, job.address, job.nowMs, job.reply,
                  job.authorization, job.ifNoneMatch);
    if (q.reads && job.kind == API_JOB_ANSWER)
        ReadCacheWrote(*q.reads, job.method, *job.target, job.reply.status);
    job.done(&job);
}

// Takes one job per pass, not a batch, and runs it outside the lock, so the workers overlap and
// jobs may finish out of order.
void ServeApi(ApiQueue& q) {
    for (;;) {
        ApiJob* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(q.lock);
            q.ready.wait(hold, [&q] { return q.count > 0 || q.stopping; });
            if (q.count == 0) return; // Stopping and nothing left
            job = q.ring[q.head];
            q.head = (q.head + 1) % API_QUEUE_MAX;
            q.count--;
        }
        RunApiJob(q, *job);
    }
}

} // namespace

void ApiQueueStart(ApiQueue& q, Api& api, int capacity) {
    q.api = &api;
    q.capacity = capacity < 1 ? 1 : capacity > API_QUEUE_MAX ? API_QUEUE_MAX : capacity;
    q.stopping = 0;
    for (std::thread& t : q.workers) t = std::thread(ServeApi, std::ref(q));
}

int ApiQueuePush(ApiQueue& q, ApiJob* job) {
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.stopping || q.count >= q.capacity) return 0;
    // With 1024 slots, head 1022 and count 3, the job goes to slot 1025 % 1024 = 1.
    q.ring[(q.head + q.count) % API_QUEUE_MAX] = job;
    q.count++;
    q.ready.notify_one();
    return 1;
}

void ApiQueueStop(ApiQueue& q) {
    {
        std::lock_guard<std::mutex> hold(q.lock);
        q.stopping = 1;
        // Each sleeping worker must wake to see the flag; a worker leaves only when it finds the
        // ring empty.
        q.ready.notify_all();
    }
    for (std::thread& t : q.workers)
        if (t.joinable()) t.join();
}
