/* A scripted stand-in for the platform's Direct3D 11 device and immediate context: queries whose results
   the test controls, and a log of every Begin, End and GetData. Single-threaded use between waits. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kScriptedMaxQueries = 64, kScriptedMaxCalls = 4096 };

typedef struct ScriptedQuery {
    const void* vtable;   /* first, so that a pointer to this record is an ID3D11Query pointer */
    long references;
    int type;             /* D3D11_QUERY */
    int creationIndex;
    long getDataResult;   /* what GetData returns; S_OK unless the test says otherwise */
    unsigned char data[88];
} ScriptedQuery;

typedef struct ScriptedCall {
    char operation;       /* 'B' Begin, 'E' End, 'G' GetData */
    int creationIndex;    /* -1 for a null query */
} ScriptedCall;

/* Forgets every query and call and returns the device (an ID3D11Device pointer). */
void* scripted_reset(void);

/* What End writes: timestamps and pipeline statistics (as IAVertices) take the clock, disjoint queries
   take the frequency and the disjoint flag. */
extern uint64_t scripted_clock;
extern uint64_t scripted_frequency;
extern int scripted_disjoint;

/* CreateQuery fails with E_OUTOFMEMORY for these creation indices (bit i: index i). */
extern uint64_t scripted_failing_creations;

int scripted_query_count(void);
ScriptedQuery* scripted_query(int creationIndex);
int scripted_call_count(void);
ScriptedCall scripted_call(int index);
/* GetImmediateContext calls and context Release calls seen so far. */
int scripted_context_gets(void);
int scripted_context_releases(void);

#ifdef __cplusplus
}
#endif
