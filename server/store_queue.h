// The bounded queue of requests waiting for the store, and the one thread that serves it.
// The thread takes every request waiting (up to STORE_BATCH_MAX) and saves their scores
// in one transaction: one commit, one flush to disk, for all the writes that arrived
// together; then one read of the top answers them all. A request is answered only once
// the commit holding its score returned. A full queue refuses at once (the caller
// answers 503) instead of letting waits grow without bound.
#pragma once

#include "api.h"
#include "config.h"
#include "message.h"
#include "store.h"

#include <condition_variable> // Required for: std::condition_variable
#include <mutex>              // Required for: std::mutex
#include <string>             // Required for: std::string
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

// The verified-runs API and the board page off the event threads: a few threads take
// these requests from a bounded queue and make their store calls, so a slow store
// stalls no other connection of the event thread. Two kinds of job: the checks of an
// upload's or stamp's head before its body is read, and the answer to a whole request.
enum {
    API_THREADS = 2,      // Threads answering API requests
    API_QUEUE_MAX = 1024, // API requests waiting at most; beyond: 503
};

enum ApiJobKind { API_JOB_HEAD = 1, API_JOB_ANSWER = 2 };

struct ApiJob {
    int kind = API_JOB_ANSWER;
    // The request, owned by the caller and left untouched until done() is called:
    const char* method = nullptr;
    const std::string* target = nullptr;
    const std::string* body = nullptr; // API_JOB_ANSWER only
    const char* address = nullptr;     // The client's address group
    const char* authorization = nullptr;
    const char* ifNoneMatch = nullptr; // API_JOB_ANSWER: the board page's validator, or null
    long long length = -1;             // API_JOB_HEAD: Content-Length, -1 when none
    long long nowMs = 0;
    // Set on an API thread before done() is called:
    ApiReply reply;
    int refused = 0; // API_JOB_HEAD: 1 when the head is refused (reply holds why)
    void (*done)(ApiJob* job) = nullptr; // Called on an API thread, once per job
    void* owner = nullptr;
};

struct ReadCache;

struct ApiQueue {
    ApiJob* ring[API_QUEUE_MAX] = {};
    int head = 0, count = 0;
    int capacity = API_QUEUE_MAX;
    int stopping = 0;
    int delayMs = 0; // Tests only: each job waits this long first, as behind a slow store
    Api* api = nullptr;
    ReadCache* reads = nullptr; // Answers and refills the cached reads; may be null
    std::mutex lock;
    std::condition_variable ready;
    std::thread workers[API_THREADS];
};

// Starts the API threads; capacity: jobs waiting at most (1 to API_QUEUE_MAX).
void ApiQueueStart(ApiQueue& q, Api& api, int capacity);

// Queues the job; 1, or 0 when the queue is full or stopping (the job is not touched).
int ApiQueuePush(ApiQueue& q, ApiJob* job);

// Answers the jobs still queued, then ends the threads.
void ApiQueueStop(ApiQueue& q);
