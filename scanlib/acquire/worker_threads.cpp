// Start and stop of the writer and reclaimer threads.
#include <atomic>
#include <memory>
#include <thread>

#include "platform/win/message_queue.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/page_slots.h"

namespace {

struct WorkerThread {
    std::thread thread;
    std::atomic<bool> ended{false};
};

std::unique_ptr<WorkerThread> g_writer;
std::unique_ptr<WorkerThread> g_reclaimer;

template <typename Body>
std::unique_ptr<WorkerThread> Start(Body body) {
    auto worker = std::make_unique<WorkerThread>();
    WorkerThread* w = worker.get();
    try {
        w->thread = std::thread([w, body] {
            body();
            w->ended.store(true);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return worker;
}

// The writer may be sending a message to this thread as it ends its page:
// the wait delivers sent messages.
void Stop(std::unique_ptr<WorkerThread>& worker) {
    if (!worker) return;
    while (!worker->ended.load()) WaitForSentMessages(1);
    worker->thread.join();
    worker.reset();
}

}  // namespace

void CVyrTw::DoMemTranOpen() {
    if (g_writer || g_reclaimer) return;  // already running
    g_nMemPos.store(-1);
    for (TwainParam& p : g_TwainParam) {
        p.nMemThreadActive.store(0);
        p.nMemFreeFlag.store(0);
        p.bMemWriting.store(0);
    }
    g_bStopThreads.store(0);
    g_writer = Start([] { DoMemThreadWatchProc(); });
    if (g_writer) g_bWriterRunning.store(1);
    g_reclaimer = Start([this] { DoMemFreeWatchProc(this); });
    if (!g_writer || !g_reclaimer) DoMemTranClose();
}

void CVyrTw::DoMemTranClose() {
    g_bStopThreads.store(1);
    NotifyWriter();
    Stop(g_reclaimer);
    Stop(g_writer);
    g_bWriterRunning.store(0);
    // With the threads gone, pages the host never released are freed here.
    for (int slot = 0; slot < kPageSlots; ++slot)
        if (g_TwainParam[slot].hMem.load() != nullptr) DoMemTranDestroy(slot);
}
