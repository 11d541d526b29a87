// The bounded queue of requests waiting for the store, and the one thread that serves it.
// The thread takes every request waiting (up to STORE_BATCH_MAX) and saves their scores
// in one transaction: one commit, one flush to disk, for all the writes that arrived
// together; then one read of the top answers them all. A request is answered only once
// the commit holding its score returned. A full queue refuses at once (the caller
// answers 503) instead of letting waits grow without bound.
#pragma once

#include "config.h"
#include "message.h"
#include "store.h"

#include <condition_variable> // Required for: std::condition_variable
#include <mutex>              // Required for: std::mutex
#include <thread>             // Required for: std::thread

enum {
    STORE_BATCH_MAX = 512, // Requests answered by one transaction at most
};

struct StoreJob {
    ScoreMessage m;
    int hasMessage = 0; // 1: m is a valid score to save
    int verdict = 0;    // ReadScoreRequest's verdict (MSG_OK or why refused)
    long long nowMs = 0;
    // Set by the store thread before done() is called:
    int status = 0; // 200 stored or read, 400 refused (both with the top), 503 store failed
    char reply[SCORE_REPLY_MAX];
    int replyLen = 0;
    void (*done)(StoreJob* job) = nullptr; // Called on the store thread, once per job
    void* owner = nullptr;                 // The caller's own pointer (its connection)
};

// The latest top five as reply text, for reads that need not wait for the store. Only
// for a store this process alone writes scores to (SQLite): the store thread replaces it
// after every transaction, before it answers the writes of that transaction. It is read
// again after TOP_FRESH_MS all the same, so an operator's change made beside the server
// (a name hidden, a player removed) shows within that time.
enum { TOP_FRESH_MS = 2000 };
struct TopCache {
    std::mutex lock;
    int usable = 0; // 1: the store is ours alone and text holds the latest top
    char text[SCORE_REPLY_MAX];
    int len = 0;          // 0: not read yet
    long long readMs = 0; // Monotonic time of the read that text holds
};

struct StoreQueue {
    StoreJob* ring[SERVER_QUEUE_MAX] = {};
    TopCache top;
    int head = 0, count = 0;
    int capacity = 1;
    int stopping = 0;
    ScoreStore* store = nullptr;
    std::mutex lock;
    std::condition_variable ready;
    std::thread worker;
};

// Starts the store thread over an open store; capacity: jobs waiting at most.
void QueueStart(StoreQueue& q, ScoreStore& store, int capacity);

// Queues the job; 1, or 0 when the queue is full or stopping (the job is not touched).
int QueuePush(StoreQueue& q, StoreJob* job);

// Serves the jobs still queued, then ends the thread.
void QueueStop(StoreQueue& q);

// Fills job.status and job.reply from a store call's outcome and the reply text of the
// top (len 0 when the store failed).
void JobAnswer(StoreJob& job, const char* reply, int len);

// A read answered from the cached top: fills job.status and job.reply and returns 1, or
// 0 when there is no usable cached top (the read goes to the queue).
int CachedAnswer(StoreQueue& q, StoreJob& job);
