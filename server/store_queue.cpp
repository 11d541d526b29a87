// The store queue and its thread; see store_queue.h.
#include "store_queue.h"

#include <cstdio>  // Required for: printf(), fflush()
#include <cstring> // Required for: memcpy()
#include <ctime>   // Required for: clock_gettime()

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
            while (q.count > 0 && n < STORE_BATCH_MAX) {
                batch[n++] = q.ring[q.head];
                q.head = (q.head + 1) % SERVER_QUEUE_MAX;
                q.count--;
            }
        }
        int w = 0;
        for (int i = 0; i < n; i++)
            if (batch[i]->hasMessage) writes[w++] = {&batch[i]->m, batch[i]->nowMs};
        static TopTable top;
        memset(&top, 0, sizeof top);
        int ok = StoreExchangeBatch(*q.store, writes, w, top);
        if (!ok) {
            char why[STORE_ERROR_CHARS];
            StoreError(*q.store, why, (int)sizeof why);
            printf("cobalt-scores: store error: %s\n", why);
            fflush(stdout);
        }
        for (int i = 0; i < n; i++) {
            JobAnswer(*batch[i], ok, top);
            batch[i]->done(batch[i]);
        }
    }
}

} // namespace

void JobAnswer(StoreJob& job, int stored, const TopTable& top) {
    if (!stored) {
        static const char UNAVAILABLE[] = "store unavailable\n";
        memcpy(job.reply, UNAVAILABLE, sizeof UNAVAILABLE);
        job.replyLen = (int)sizeof UNAVAILABLE - 1;
        job.status = 503;
        return;
    }
    job.replyLen = WriteScoreReply(top, job.reply, (int)sizeof job.reply);
    job.status = job.verdict == MSG_OK ? 200 : 400;
}

void QueueStart(StoreQueue& q, ScoreStore& store, int capacity) {
    q.store = &store;
    q.capacity = capacity < 1 ? 1 : capacity > SERVER_QUEUE_MAX ? SERVER_QUEUE_MAX : capacity;
    q.stopping = 0;
    q.worker = std::thread(Serve, std::ref(q));
}

int QueuePush(StoreQueue& q, StoreJob* job) {
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.stopping || q.count >= q.capacity) return 0;
    q.ring[(q.head + q.count) % SERVER_QUEUE_MAX] = job;
    q.count++;
    q.ready.notify_one();
    return 1;
}

void QueueStop(StoreQueue& q) {
    {
        std::lock_guard<std::mutex> hold(q.lock);
        q.stopping = 1;
        q.ready.notify_all();
    }
    if (q.worker.joinable()) q.worker.join();
}
