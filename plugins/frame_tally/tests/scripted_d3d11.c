/* A scripted Direct3D 11 device and immediate context: only the members that FrameTally and the host
   call are filled in, so any other call fails loudly on a null entry. */
#define COBJMACROS
#define CINTERFACE
#include "scripted_d3d11.h"

#include <d3d11.h>
#include <string.h>

/* End copies the current values into the query when it ends it, so changing scripted_clock
   afterwards leaves an ended query's result alone until it is ended again. */
uint64_t scripted_clock;
uint64_t scripted_frequency;
int scripted_disjoint;
/* Only bits 0 to 63 can ever fail a creation. CreateQuery shifts only after it has checked index <
   kScriptedMaxQueries (64), so it never shifts by 64 or more. */
uint64_t scripted_failing_creations;

/* These records are handed out as ID3D11Query pointers. A record's array position equals its
   creationIndex because a failed creation also uses up a number. */
static ScriptedQuery queries[kScriptedMaxQueries];
static int queryCount;
static ScriptedCall calls[kScriptedMaxCalls];
static int callCount;
/* contextGets counts both GetImmediateContext and context AddRef calls, so a caller that balances
   its references ends with gets equal to releases. */
static int contextGets;
static int contextReleases;

/* There is one device and one context for the whole run. Their vtable pointers start out null and
   are installed by scripted_reset, so a call made before the first reset finds no table. */
static ID3D11Device device;
static ID3D11DeviceContext context;

/* Appends one entry and drops any call past kScriptedMaxCalls (4096) without notice. The cast can
   read creationIndex because every query this file hands out is a ScriptedQuery whose first field
   is the vtable. */
static void Log(char operation, ID3D11Asynchronous* query)
{
    if (callCount < kScriptedMaxCalls) {
        ScriptedCall call = {operation, query ? ((ScriptedQuery*)query)->creationIndex : -1};
        calls[callCount++] = call;
    }
}

/* All three vtables share this through casts: every QueryInterface clears the out pointer and
   fails. */
static HRESULT STDMETHODCALLTYPE NoInterface(void* self, REFIID riid, void** object)
{
    (void)self;
    (void)riid;
    *object = NULL;
    return E_NOINTERFACE;
}

/* The count lives in the record and nothing is ever freed, since records sit in a static array. A
   test checks balance through scripted_query(i)->references, which is 1 after creation and 0 once
   the caller releases it. */
static ULONG STDMETHODCALLTYPE QueryAddRef(ID3D11Query* self)
{
    return (ULONG)++((ScriptedQuery*)self)->references;
}

static ULONG STDMETHODCALLTYPE QueryRelease(ID3D11Query* self)
{
    return (ULONG)--((ScriptedQuery*)self)->references;
}

static const ID3D11QueryVtbl queryVtbl = {
    .QueryInterface = (HRESULT(STDMETHODCALLTYPE*)(ID3D11Query*, REFIID, void**))NoInterface,
    .AddRef = QueryAddRef,
    .Release = QueryRelease,
};

/* Used for both AddRef and Release: the device is static and uncounted, so both return a fixed 1. */
static ULONG STDMETHODCALLTYPE DeviceAddRef(ID3D11Device* self)
{
    (void)self;
    return 1;
}

static HRESULT STDMETHODCALLTYPE CreateQuery(ID3D11Device* self, const D3D11_QUERY_DESC* description,
                                             ID3D11Query** query)
{
    (void)self;
    *query = NULL;
    /* A failing creation still advances queryCount, so later queries keep the index of their call.
       With scripted_failing_creations = 0x4, the third call fails and the fourth gets
       creationIndex 3. */
    int index = queryCount;
    /* Short-circuit order matters here: the bound test runs first, so the shift only ever sees an
       index below 64. */
    if (index >= kScriptedMaxQueries || ((scripted_failing_creations >> index) & 1)) {
        ++queryCount;
        return E_OUTOFMEMORY;
    }
    ScriptedQuery* created = &queries[queryCount++];
    memset(created, 0, sizeof *created);
    created->vtable = &queryVtbl;
    created->references = 1;
    created->type = description->Query;
    created->creationIndex = index;
    created->getDataResult = S_OK;
    *query = (ID3D11Query*)created;
    return S_OK;
}

/* Hands out the static context without calling ContextAddRef but still counts it as a get, which
   matches a caller that releases what it receives. */
static void STDMETHODCALLTYPE GetImmediateContext(ID3D11Device* self, ID3D11DeviceContext** immediate)
{
    (void)self;
    ++contextGets;
    *immediate = &context;
}

static const ID3D11DeviceVtbl deviceVtbl = {
    .QueryInterface = (HRESULT(STDMETHODCALLTYPE*)(ID3D11Device*, REFIID, void**))NoInterface,
    .AddRef = DeviceAddRef,
    .Release = DeviceAddRef,
    .CreateQuery = CreateQuery,
    .GetImmediateContext = GetImmediateContext,
};

/* This counts as another get. The return values 2 and 1 are fixed numbers, not a real reference
   count. */
static ULONG STDMETHODCALLTYPE ContextAddRef(ID3D11DeviceContext* self)
{
    (void)self;
    ++contextGets;
    return 2;
}

static ULONG STDMETHODCALLTYPE ContextRelease(ID3D11DeviceContext* self)
{
    (void)self;
    ++contextReleases;
    return 1;
}

static void STDMETHODCALLTYPE Begin(ID3D11DeviceContext* self, ID3D11Asynchronous* query)
{
    (void)self;
    Log('B', query);
}

/* Logs first, then snapshots the scripted values into the ended query. */
static void STDMETHODCALLTYPE End(ID3D11DeviceContext* self, ID3D11Asynchronous* query)
{
    (void)self;
    Log('E', query);
    ScriptedQuery* ended = (ScriptedQuery*)query;
    if (ended->type == D3D11_QUERY_TIMESTAMP_DISJOINT) {
        /* The frequency comes first, then the disjoint flag, which is the layout a caller reads
           back as D3D11_QUERY_DATA_TIMESTAMP_DISJOINT. */
        D3D11_QUERY_DATA_TIMESTAMP_DISJOINT result = {scripted_frequency, scripted_disjoint};
        memcpy(ended->data, &result, sizeof result);
    } else {
        memcpy(ended->data, &scripted_clock, sizeof scripted_clock);
    }
}

/* Every call is logged, even a failing one, and flags are ignored. A test models an unready result
   by setting getDataResult (for example to S_FALSE), in which case data is left untouched. */
static HRESULT STDMETHODCALLTYPE GetData(ID3D11DeviceContext* self, ID3D11Asynchronous* query, void* data,
                                         UINT size, UINT flags)
{
    (void)self;
    (void)flags;
    Log('G', query);
    ScriptedQuery* read = (ScriptedQuery*)query;
    /* When it succeeds, it copies the smaller of size and the record's buffer, however large size
       is. */
    if (read->getDataResult == S_OK)
        memcpy(data, read->data, size < sizeof read->data ? size : sizeof read->data);
    return read->getDataResult;
}

static const ID3D11DeviceContextVtbl contextVtbl = {
    .QueryInterface = (HRESULT(STDMETHODCALLTYPE*)(ID3D11DeviceContext*, REFIID, void**))NoInterface,
    .AddRef = ContextAddRef,
    .Release = ContextRelease,
    .Begin = Begin,
    .End = End,
    .GetData = GetData,
};

/* Clears the queries and counters but not the calls array, whose stale entries lie beyond
   callCount. It then reinstalls both vtables and returns the device. */
void* scripted_reset(void)
{
    memset(queries, 0, sizeof queries);
    queryCount = 0;
    callCount = 0;
    contextGets = 0;
    contextReleases = 0;
    scripted_clock = 0;
    scripted_frequency = 1000;
    scripted_disjoint = 0;
    scripted_failing_creations = 0;
    device.lpVtbl = (ID3D11DeviceVtbl*)&deviceVtbl;
    context.lpVtbl = (ID3D11DeviceContextVtbl*)&contextVtbl;
    return &device;
}

int scripted_query_count(void) { return queryCount; }
/* Returns the record for a creation index. The record of a failed creation stays as scripted_reset
   zeroed it. */
ScriptedQuery* scripted_query(int creationIndex) { return &queries[creationIndex]; }
int scripted_call_count(void) { return callCount; }
ScriptedCall scripted_call(int index) { return calls[index]; }
int scripted_context_gets(void) { return contextGets; }
int scripted_context_releases(void) { return contextReleases; }
