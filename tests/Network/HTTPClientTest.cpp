#include "LoopbackHttpServer.h"

#include <Network/CHTTPMgr.h>
#include <Network/CHTTPRequestScript.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CFunction.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;
using namespace std::chrono_literals;
using Answer = LoopbackHttpServer::Answer;

namespace
{
// Stands in for a script function: runs a body and tells when the last reference to it is gone.
class CTestFunction : public CFunction
{
public:
    using Body = std::function<bool(const CArgumentArray& arguments, CReturnValue* result)>;
    // `released` may be null. When it is set, the destructor raises the flag, so a test can see
    // that the last owner of the function let it go.
    CTestFunction(Body body, bool* released) : m_Body(std::move(body)), m_pReleased(released) {}
    ~CTestFunction() override
    {
        if (m_pReleased)
            *m_pReleased = true;
    }
    // The body's bool is passed on as the call's outcome. The "a script error" case returns false
    // to stand for a failing script.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override
    {
        return m_Body(arguments, result);
    }

private:
    Body m_Body;
    bool* m_pReleased;
};

// What one request's functions were given.
struct Transfer
{
    // Every chunk handed to the data function is appended here in arrival order, so binary bytes
    // and zero bytes are kept.
    std::string m_Data;
    int m_Chunks = 0;
    int m_Completions = 0;
    // Starts at -1 so a record the completion function never reached differs from any libcurl
    // code, including 0.
    int32_t m_Result = -1;
    // Starts at -1 for the same reason; a failed connection reports 0 here.
    int32_t m_Response = -1;
    bool m_bDataReleased = false;
    bool m_bCompletionReleased = false;
    // Runs in the data function before it answers; what it puts in `result` is the answer.
    std::function<bool(const std::string& chunk, CReturnValue* result)> m_OnChunk;
    std::function<void()> m_OnCompleted;

    // Done means the completion function has run at least once. Tests that expect exactly one call
    // check `m_Completions` separately.
    bool IsDone() const { return m_Completions > 0; }
    // Both functions must have been destroyed, which shows the manager or the refused request has
    // let go of them.
    bool IsReleased() const { return m_bDataReleased && m_bCompletionReleased; }
};

// Both lambdas capture the `Transfer` by reference, so it must outlive the request and any manager
// holding it. `resource` may be null, which means the request belongs to no resource.
std::unique_ptr<CHTTPRequestScript> NewRequest(Transfer& transfer, CResource* resource = nullptr)
{
    Strong<CFunction> onData(new CTestFunction(
        [&transfer](const CArgumentArray& arguments, CReturnValue* result)
        {
            // The data function must receive exactly one argument, a bytes value holding the
            // chunk.
            EXPECT_EQ(arguments.GetCount(), 1u);
            EXPECT_EQ(arguments.GetAt(0)->GetType(), ARGUMENT_BYTES) << "each chunk is a bytes value";
            auto* bytes = static_cast<const CArgumentBytes*>(arguments.GetAt(0));
            // The chunk is built with an explicit length, so zero bytes inside it survive.
            std::string chunk(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetLength());
            transfer.m_Data += chunk;
            ++transfer.m_Chunks;
            // Without an `m_OnChunk` hook the call succeeds and leaves `result` empty. The
            // "nothing" case shows that an empty result accepts the chunk.
            return transfer.m_OnChunk ? transfer.m_OnChunk(chunk, result) : true;
        },
        &transfer.m_bDataReleased));
    Strong<CFunction> onCompleted(new CTestFunction(
        [&transfer](const CArgumentArray& arguments, CReturnValue*)
        {
            // The completion function receives two numbers: the libcurl result first, then the
            // HTTP response code.
            EXPECT_EQ(arguments.GetCount(), 2u);
            EXPECT_TRUE(arguments.GetAt(0)->IsNumber() && arguments.GetAt(1)->IsNumber());
            arguments.GetAt(0)->ToNumber(transfer.m_Result);
            arguments.GetAt(1)->ToNumber(transfer.m_Response);
            ++transfer.m_Completions;
            if (transfer.m_OnCompleted)
                transfer.m_OnCompleted();
            return true;
        },
        &transfer.m_bCompletionReleased));
    // The raw pointers are taken from the local `Strong` handles before those handles go out of
    // scope.
    return std::make_unique<CHTTPRequestScript>(resource, onData.Get(), onCompleted.Get());
}

// Returns whether the manager accepted the request. An empty `post` string makes the request a
// GET, and any other string makes it a POST.
bool Queue(CHTTPMgr& manager, Transfer& transfer, const std::string& url, const std::string& post = "",
           CResource* resource = nullptr)
{
    return manager.Queue(NewRequest(transfer, resource), url.c_str(), post);
}

// Frames until the condition holds; false when it still does not after a generous time.
bool RunUntil(CHTTPMgr& manager, const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = 20s)
{
    // The deadline is wall-clock time, so a stalled frame still counts against the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        // The condition is checked before `Process`, so one that already holds costs no frame.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        manager.Process();
        // A short sleep between frames keeps the loop from spinning while sockets wait.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A loopback port bound but not listening: connections to it are refused, and no one else can take it.
class RefusingPort
{
public:
    // The address is zeroed apart from family and host, so `bind` picks any free port. Without
    // `listen`, connects to that port are refused, and the open descriptor keeps the port reserved
    // until the destructor closes it.
    RefusingPort() : m_Fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // `getsockname` reads back the port that `bind` chose.
        EXPECT_EQ(getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_Port = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(m_Fd); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/"; }

private:
    int m_Fd;
    uint16_t m_Port = 0;
};

// Requests are tagged with the resource they run for; only the address matters to the manager.
CResource* ResourceTag(const void* tag)
{
    // The tag is only ever compared as an address. The test passes addresses of local ints and
    // never dereferences them.
    return reinterpret_cast<CResource*>(const_cast<void*>(tag));
}

class HTTPClient : public ::testing::Test
{
protected:
    // The manager is built from this context, and the context's user agent is expected on every
    // request.
    Context m_Context;
    LoopbackHttpServer m_Server;
};

TEST_F(HTTPClient, EmptyPostDataSendsAGetAndAnyOtherAPostWithTheContextsUserAgent)
{
    m_Server.SetAnswer("/page", Answer::Normal(200, "hello from the loopback"));
    // Declared before the manager, which may still hold their functions when a check fails.
    Transfer get, post;
    CHTTPMgr manager(&m_Context);
    // The length 19 is given explicitly, so the embedded zero byte and `"zero"` are part of the
    // body. Built from the literal alone, the string would stop at the zero byte.
    const std::string postData("name=vorn&raw=\0zero", 19);
    ASSERT_TRUE(Queue(manager, get, m_Server.Url("/page")));
    ASSERT_TRUE(Queue(manager, post, m_Server.Url("/page"), postData));
    // Both requests run at the same time, and the test waits for both completions.
    ASSERT_TRUE(RunUntil(manager, [&] { return get.IsDone() && post.IsDone(); }));

    for (const Transfer* transfer : {&get, &post})
    {
        EXPECT_EQ(transfer->m_Result, 0);
        EXPECT_EQ(transfer->m_Response, 200);
        EXPECT_EQ(transfer->m_Data, "hello from the loopback");
        EXPECT_EQ(transfer->m_Completions, 1);
    }
    std::vector<LoopbackHttpServer::Request> requests = m_Server.GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests may reach the server in either order, so they are sorted by method; "GET"
    // sorts before "POST".
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.m_Method < b.m_Method; });
    EXPECT_EQ(requests[0].m_Method, "GET");
    EXPECT_EQ(requests[0].m_Body, "");
    EXPECT_EQ(requests[1].m_Method, "POST");
    // The POST body must match byte for byte, including its length of 19.
    EXPECT_EQ(requests[1].m_Body, postData) << "post data keeps its zero byte and its length";
    for (const auto& request : requests)
    {
        EXPECT_EQ(request.m_Target, "/page");
        // The header is looked up by its lower-case name.
        EXPECT_EQ(request.Header("user-agent"), m_Context.GetUserAgent());
    }
    EXPECT_EQ(manager.GetActiveCount(), 0);
    // After delivery the manager must hold neither function.
    EXPECT_TRUE(get.IsReleased() && post.IsReleased()) << "a delivered request lets go of its functions";
}

// What the data function answers decides whether the transfer goes on.
struct DataAnswerCase
{
    // The case name is shown through `SCOPED_TRACE` when a check fails.
    const char* m_pszName;
    // This answer is installed as the transfer's `m_OnChunk` hook.
    std::function<bool(const std::string& chunk, CReturnValue* result)> m_Answer;
    // A value of 0 means the whole body is expected; any other value means the transfer is
    // expected to stop at its first chunk.
    int32_t m_ExpectedResult;
};

TEST_F(HTTPClient, ANumberFromTheDataFunctionIsTheCountAcceptedAndAnythingElseAcceptsTheChunk)
{
    // Only a number other than the chunk's own length refuses the chunk. An empty result, a string
    // (even a numeric one) and a failing call all accept it. For a 1000-byte chunk, 1000 accepts,
    // while 0, 1001, the pause value and -1 end the transfer with `CURLE_WRITE_ERROR`.
    const DataAnswerCase cases[] = {
        {"nothing", [](const std::string&, CReturnValue*) { return true; }, 0},
        {"a string",
         [](const std::string&, CReturnValue* result)
         {
             result->AddString("12");
             return true;
         },
         0},
        {"a script error", [](const std::string&, CReturnValue*) { return false; }, 0},
        {"the chunk length",
         [](const std::string& chunk, CReturnValue* result)
         {
             // Accepting means answering with exactly the chunk's size.
             result->AddNumber(static_cast<double>(chunk.size()));
             return true;
         },
         0},
        {"zero",
         [](const std::string&, CReturnValue* result)
         {
             result->AddNumber(0);
             return true;
         },
         CURLE_WRITE_ERROR},
        {"one byte more",
         [](const std::string& chunk, CReturnValue* result)
         {
             // One byte more than was delivered is refused just like one byte less.
             result->AddNumber(static_cast<int64_t>(chunk.size() + 1));
             return true;
         },
         CURLE_WRITE_ERROR},
        // libcurl would pause on this value and the transfer would never end.
        {"libcurl's pause value",
         [](const std::string&, CReturnValue* result)
         {
             result->AddNumber(static_cast<int64_t>(CURL_WRITEFUNC_PAUSE));
             return true;
         },
         CURLE_WRITE_ERROR},
        {"minus one",
         [](const std::string&, CReturnValue* result)
         {
             result->AddNumber(-1);
             return true;
         },
         CURLE_WRITE_ERROR},
    };
    // The 3000-byte body is sent in 3 pieces 20 ms apart, so the data function is called more than
    // once and a refusal can be seen to stop the transfer early.
    const std::string body(3000, 'x');
    m_Server.SetAnswer("/pieces", Answer::Slow(body, 3, 20ms));
    // The vector is sized up front and never grows, because the lambdas hold references into it
    // and reallocation would leave those references dangling.
    std::vector<Transfer> transfers(std::size(cases));
    CHTTPMgr manager(&m_Context);
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const DataAnswerCase& answer = cases[index];
        Transfer& transfer = transfers[index];
        SCOPED_TRACE(answer.m_pszName);
        transfer.m_OnChunk = answer.m_Answer;
        ASSERT_TRUE(Queue(manager, transfer, m_Server.Url("/pieces")));
        // Cases run one after another, so each transfer has the server to itself.
        ASSERT_TRUE(RunUntil(manager, [&] { return transfer.IsDone(); }));
        EXPECT_EQ(transfer.m_Result, answer.m_ExpectedResult);
        // A refused chunk still reports the 200 the server had already sent.
        EXPECT_EQ(transfer.m_Response, 200);
        if (answer.m_ExpectedResult == 0)
            EXPECT_EQ(transfer.m_Data, body);
        else
            EXPECT_EQ(transfer.m_Chunks, 1) << "the transfer ends at the first refused chunk";
        EXPECT_EQ(transfer.m_Completions, 1);
    }
}

TEST_F(HTTPClient, FailuresArriveAsLibcurlResultCodes)
{
    // Each case sits in its own slot of the vectors below, and the expected data is compared as
    // text.
    RefusingPort refusing;
    // `/loop` redirects to itself, so libcurl gives up with too many redirects and reports the
    // last response, a 302.
    m_Server.SetAnswer("/loop", Answer::Redirect("/loop"));
    m_Server.SetAnswer("/moved", Answer::Redirect("/target"));
    m_Server.SetAnswer("/target", Answer::Normal(200, "arrived"));
    m_Server.SetAnswer("/hangup", Answer::CloseEarly());
    struct Case
    {
        const char* m_pszName;
        std::string m_Url;
        int32_t m_Result;
        int32_t m_Response;
        const char* m_pszData;
    };
    // Failures that happen before any reply report response code 0. A 404 is a completed reply and
    // reports `CURLE_OK` together with its body.
    const Case cases[] = {
        {"closed port", refusing.Url(), CURLE_COULDNT_CONNECT, 0, ""},
        {"malformed URL", "http://[::1", CURLE_URL_MALFORMAT, 0, ""},
        {"not a URL", "", CURLE_URL_MALFORMAT, 0, ""},
        {"a file on this machine", "file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL, 0, ""},
        {"another scheme", "gopher://127.0.0.1:" + std::to_string(m_Server.GetPort()) + "/",
         CURLE_UNSUPPORTED_PROTOCOL, 0, ""},
        {"connection closed before an answer", m_Server.Url("/hangup"), CURLE_GOT_NOTHING, 0, ""},
        {"redirect loop", m_Server.Url("/loop"), CURLE_TOO_MANY_REDIRECTS, 302, ""},
        {"redirect followed", m_Server.Url("/moved"), CURLE_OK, 200, "arrived"},
        {"not found is a reply", m_Server.Url("/missing"), CURLE_OK, 404, "not found"},
    };
    std::vector<Transfer> transfers(std::size(cases));
    CHTTPMgr manager(&m_Context);
    for (size_t index = 0; index < std::size(cases); ++index)
        ASSERT_TRUE(Queue(manager, transfers[index], cases[index].m_Url));
    // An empty manager means every case has completed or been dropped. The per-case checks then
    // require exactly one completion each.
    ASSERT_TRUE(RunUntil(manager, [&] { return manager.GetActiveCount() == 0; }));
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        SCOPED_TRACE(cases[index].m_pszName);
        EXPECT_EQ(transfers[index].m_Result, cases[index].m_Result);
        EXPECT_EQ(transfers[index].m_Response, cases[index].m_Response);
        EXPECT_EQ(transfers[index].m_Data, cases[index].m_pszData);
        EXPECT_EQ(transfers[index].m_Completions, 1);
    }
}

TEST_F(HTTPClient, AServerThatNeverAnswersNeitherBlocksAFrameNorHoldsItsSlotForEver)
{
    // The silent answer never replies, so only the stall limit can end that request.
    m_Server.SetAnswer("/silent", Answer::Silent());
    // The slow answer sends three pieces 500 ms apart, so it stays active across many frames.
    m_Server.SetAnswer("/slow", Answer::Slow("one two three", 3, 500ms));
    Transfer silent, slow;
    CHTTPMgr manager(&m_Context);
    // Long enough that a frame waiting for the silent server could not go unnoticed.
    manager.SetStallSeconds(3);
    ASSERT_TRUE(Queue(manager, silent, m_Server.Url("/silent")));
    ASSERT_TRUE(Queue(manager, slow, m_Server.Url("/slow")));
    // Frames go on while both wait: the slow answer arrives piece by piece over several frames.
    bool sawPartial = false;
    auto longestFrame = std::chrono::steady_clock::duration::zero();
    ASSERT_TRUE(RunUntil(manager,
                         [&]
                         {
                             // Seeing data before completion shows that pieces were delivered in
                             // separate frames rather than all at the end.
                             sawPartial = sawPartial || (!slow.m_Data.empty() && !slow.IsDone());
                             auto start = std::chrono::steady_clock::now();
                             // This extra `Process` is the one being timed. `RunUntil` also calls
                             // `Process` between conditions.
                             manager.Process();
                             longestFrame = std::max(longestFrame, std::chrono::steady_clock::now() - start);
                             return silent.IsDone();
                         }));
    EXPECT_TRUE(sawPartial) << "frames ran between the pieces of the slow answer";
    // A frame that waited on the silent server for the 3-second stall would break this bound.
    EXPECT_LT(longestFrame, 1s) << "a frame never waits for the network";
    EXPECT_EQ(slow.m_Result, 0);
    EXPECT_EQ(slow.m_Data, "one two three");
    EXPECT_EQ(silent.m_Result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(silent.m_Data, "");
    EXPECT_EQ(manager.GetActiveCount(), 0);
}

TEST_F(HTTPClient, TheMultiHandleGoesTheFrameAfterTheLastTransferAndComesBackWithTheNext)
{
    m_Server.SetAnswer("/page", Answer::Normal(200, "page"));
    Transfer transfers[2];
    CHTTPMgr manager(&m_Context);
    // No multi handle exists before the first request, and an idle `Process` does not create one.
    EXPECT_FALSE(manager.HasMultiHandle());
    manager.Process();
    for (Transfer& transfer : transfers)
    {
        // The loop index is recovered by pointer difference, for the trace.
        SCOPED_TRACE(&transfer - transfers);
        ASSERT_TRUE(Queue(manager, transfer, m_Server.Url("/page")));
        EXPECT_TRUE(manager.HasMultiHandle());
        EXPECT_EQ(manager.GetActiveCount(), 1);
        ASSERT_TRUE(RunUntil(manager, [&] { return transfer.IsDone(); }));
        EXPECT_EQ(transfer.m_Data, "page");
        EXPECT_EQ(manager.GetActiveCount(), 0);
        // The handle survives the frame in which its last transfer finished and goes at the next
        // `Process`.
        EXPECT_TRUE(manager.HasMultiHandle()) << "kept until the next frame";
        manager.Process();
        EXPECT_FALSE(manager.HasMultiHandle());
    }
}

TEST_F(HTTPClient, TheLowestFreeSlotIsTakenAndTheRequestAfterTheLastSlotIsRefused)
{
    // One transfer more than the capacity: the extra one must be refused.
    std::vector<Transfer> transfers(CHTTPMgr::CAPACITY + 1);
    // Only the addresses of these ints are used, as resource tags.
    int tags[3];
    // Three requests fill slots 0 to 2, and the fourth must take the slot freed in between.
    std::vector<Transfer> waiting(4);
    CHTTPMgr manager(&m_Context);
    // Malformed URLs fail in libcurl's first step: no socket is opened for any of them.
    for (int32_t index = 0; index < CHTTPMgr::CAPACITY; ++index)
    {
        std::unique_ptr<CHTTPRequestScript> request = NewRequest(transfers[index]);
        CHTTPRequestScript* queued = request.get();
        ASSERT_TRUE(manager.Queue(std::move(request), "http://[::1", ""));
        // Slots are handed out from 0 upward while none has been freed.
        ASSERT_EQ(queued->GetSlot(), index);
    }
    EXPECT_TRUE(manager.IsFull());
    EXPECT_FALSE(Queue(manager, transfers.back(), "http://[::1"));
    // A refused request's functions are released at once, with no frame needed.
    EXPECT_TRUE(transfers.back().IsReleased()) << "a refused request keeps nothing";
    ASSERT_TRUE(RunUntil(manager, [&] { return manager.GetActiveCount() == 0; }));
    for (int32_t index = 0; index < CHTTPMgr::CAPACITY; ++index)
    {
        ASSERT_EQ(transfers[index].m_Completions, 1) << index;
        ASSERT_EQ(transfers[index].m_Result, CURLE_URL_MALFORMAT) << index;
    }
    // The refused request is never completed.
    EXPECT_EQ(transfers.back().m_Completions, 0);

    // Dropping the middle one of three frees slot 1 for the next request.
    m_Server.SetAnswer("/silent", Answer::Silent());
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(Queue(manager, waiting[index], m_Server.Url("/silent"), "", ResourceTag(&tags[index])));
    // Only the request tagged with `tags[1]` is dropped, leaving slots 0 and 2 taken.
    manager.RemoveRequests(ResourceTag(&tags[1]));
    EXPECT_EQ(manager.GetActiveCount(), 2);
    std::unique_ptr<CHTTPRequestScript> request = NewRequest(waiting[3]);
    CHTTPRequestScript* queued = request.get();
    ASSERT_TRUE(manager.Queue(std::move(request), m_Server.Url("/silent").c_str(), ""));
    // Slot 1 is the lowest free slot, so the new request takes it rather than slot 3.
    EXPECT_EQ(queued->GetSlot(), 1);
}

TEST_F(HTTPClient, ARequestDroppedWithItsResourceIsNeverCalledAgain)
{
    m_Server.SetAnswer("/silent", Answer::Silent());
    m_Server.SetAnswer("/page", Answer::Normal(200, "page"));
    int stopping, running;
    Transfer waiting, other;
    CHTTPMgr manager(&m_Context);
    ASSERT_TRUE(Queue(manager, waiting, m_Server.Url("/silent"), "", ResourceTag(&stopping)));
    // The test waits until the server has received the request, so a connection is open when the
    // request is dropped.
    ASSERT_TRUE(RunUntil(manager, [&] { return m_Server.GetRequests().size() == 1; }));
    ASSERT_TRUE(Queue(manager, other, m_Server.Url("/page"), "", ResourceTag(&running)));
    // The drop happens while another request, for a different resource, is active.
    manager.RemoveRequests(ResourceTag(&stopping));
    EXPECT_TRUE(waiting.IsReleased()) << "the functions of a stopped resource are let go at once";
    // Dropping the request must also close its connection on the server side.
    EXPECT_TRUE(m_Server.WaitForOpenConnections(0)) << "its connection is closed";
    EXPECT_EQ(manager.GetActiveCount(), 1);
    ASSERT_TRUE(RunUntil(manager, [&] { return other.IsDone(); }));
    EXPECT_EQ(other.m_Data, "page");
    // The dropped request's completion function is never called.
    EXPECT_EQ(waiting.m_Completions, 0);
}

TEST_F(HTTPClient, DataFunctionsMayStopTheirResourceAndQueueRequestsWhileTransfersRun)
{
    // The 4000-byte body is sent in 4 pieces 30 ms apart, so both `/pieces` requests get several
    // data calls.
    m_Server.SetAnswer("/pieces", Answer::Slow(std::string(4000, 'p'), 4, 30ms));
    m_Server.SetAnswer("/silent", Answer::Silent());
    m_Server.SetAnswer("/page", Answer::Normal(200, "page"));
    int resource;
    Transfer stopper, sibling, queuedFromData, queuedAfterStop, requeuer;
    CHTTPMgr manager(&m_Context);
    // The first chunk stops the request's own resource, which drops both of its requests, and then the
    // script queues a request for no resource.
    stopper.m_OnChunk = [&](const std::string&, CReturnValue*)
    {
        // This runs inside the data call of `stopper`, which belongs to `resource`. The call drops
        // `stopper` itself and `sibling` while `stopper`'s callback is still on the stack.
        manager.RemoveRequests(ResourceTag(&resource));
        // Queuing from inside the callback, after the removal, must still be accepted.
        EXPECT_TRUE(Queue(manager, queuedAfterStop, m_Server.Url("/page")));
        return true;
    };
    requeuer.m_OnChunk = [&](const std::string&, CReturnValue*)
    {
        // Only the first chunk queues, so exactly one POST request is added while the transfer
        // runs.
        if (requeuer.m_Chunks == 1)
        {
            EXPECT_TRUE(Queue(manager, queuedFromData, m_Server.Url("/page"), "posted"));
        }
        return true;
    };
    // `sibling` is silent, so it is still active when `stopper` removes their shared resource.
    ASSERT_TRUE(Queue(manager, sibling, m_Server.Url("/silent"), "", ResourceTag(&resource)));
    ASSERT_TRUE(Queue(manager, stopper, m_Server.Url("/pieces"), "", ResourceTag(&resource)));
    // `requeuer` has no resource, so the removal must not touch it.
    ASSERT_TRUE(Queue(manager, requeuer, m_Server.Url("/pieces")));
    // The loop ends when every request has finished or been dropped, including the two queued from
    // callbacks.
    ASSERT_TRUE(RunUntil(manager, [&] { return manager.GetActiveCount() == 0; }));

    // One chunk shows that no further data reached `stopper` after it dropped itself.
    EXPECT_EQ(stopper.m_Chunks, 1) << "nothing more reaches a dropped request";
    EXPECT_EQ(stopper.m_Completions, 0);
    EXPECT_EQ(sibling.m_Completions, 0);
    EXPECT_TRUE(stopper.IsReleased() && sibling.IsReleased());
    EXPECT_EQ(requeuer.m_Result, 0);
    EXPECT_EQ(requeuer.m_Data, std::string(4000, 'p'));
    // Both requests queued from inside a data function complete normally.
    for (const Transfer* transfer : {&queuedFromData, &queuedAfterStop})
    {
        EXPECT_EQ(transfer->m_Completions, 1);
        EXPECT_EQ(transfer->m_Result, 0);
        EXPECT_EQ(transfer->m_Data, "page");
    }
}

TEST_F(HTTPClient, CompletionFunctionsMayStopTheirResourceAndQueueRequests)
{
    m_Server.SetAnswer("/page", Answer::Normal(200, "page"));
    m_Server.SetAnswer("/silent", Answer::Silent());
    int resource;
    std::vector<Transfer> failing(3);
    Transfer waiting, follow;
    CHTTPMgr manager(&m_Context);
    // Malformed URLs all fail in the same frame: the first completion stops the resource that the other
    // finished requests and a waiting one belong to.
    int completions = 0;
    // All three records share one completion hook, but only the first call acts on it.
    for (Transfer& transfer : failing)
    {
        transfer.m_OnCompleted = [&]
        {
            // A count above 1 would mean another completion ran after the resource had been
            // removed.
            if (++completions > 1)
                return;
            manager.RemoveRequests(ResourceTag(&resource));
            EXPECT_TRUE(Queue(manager, follow, m_Server.Url("/page")));
        };
    }
    // The waiting request and the three failing ones all carry the same resource tag.
    ASSERT_TRUE(Queue(manager, waiting, m_Server.Url("/silent"), "", ResourceTag(&resource)));
    for (Transfer& transfer : failing)
        ASSERT_TRUE(Queue(manager, transfer, "http://[::1", "", ResourceTag(&resource)));
    ASSERT_TRUE(RunUntil(manager, [&] { return manager.GetActiveCount() == 0; }));

    // Exactly one completion shows that the other two already-finished requests were dropped
    // without being called.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(waiting.m_Completions, 0);
    for (const Transfer& transfer : failing)
        EXPECT_TRUE(transfer.IsReleased());
    // The request queued from inside the completion function still runs to the end.
    EXPECT_EQ(follow.m_Completions, 1);
    EXPECT_EQ(follow.m_Data, "page");
}

TEST_F(HTTPClient, DestroyingTheManagerDropsActiveTransfersWithoutCallingThem)
{
    m_Server.SetAnswer("/silent", Answer::Silent());
    m_Server.SetAnswer("/slow", Answer::Slow("abcdef", 3, 2000ms));
    Transfer silent, slow, unstarted;
    {
        CHTTPMgr manager(&m_Context);
        ASSERT_TRUE(Queue(manager, silent, m_Server.Url("/silent")));
        ASSERT_TRUE(Queue(manager, slow, m_Server.Url("/slow")));
        // The test waits until the server has received both requests, so both have open
        // connections.
        ASSERT_TRUE(RunUntil(manager, [&] { return m_Server.GetRequests().size() == 2; }));
        // Queued after the last frame: never performed.
        ASSERT_TRUE(Queue(manager, unstarted, m_Server.Url("/silent")));
    }
    // No completion function runs during teardown, yet every function, including the unstarted
    // request's, is released.
    for (const Transfer* transfer : {&silent, &slow, &unstarted})
    {
        EXPECT_EQ(transfer->m_Completions, 0);
        EXPECT_TRUE(transfer->IsReleased());
    }
    // Every server-side connection must have closed after the manager is gone.
    EXPECT_TRUE(m_Server.WaitForOpenConnections(0)) << "every connection is closed";
}
} // namespace
