/* Public interface of the Pith compression code: the two entry points, the compressor ids and
   names, the compress settings record and the set-up of the process-wide hook table.
   C linkage throughout, so the codec can be called from any language the host uses. */
#ifndef PITHLZ_H
#define PITHLZ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- compressors ---------------------------------------------------------------------- */

typedef int32_t PithLZ_Compressor;

enum {
  PithLZ_Compressor_Invalid = -1,
  PithLZ_Compressor_Chalk = 0,
  PithLZ_Compressor_Marble = 1,
  PithLZ_Compressor_Flint = 2,
  PithLZ_Compressor_None = 3,
  PithLZ_Compressor_Pebble = 4,
  PithLZ_Compressor_Cobble = 5,
  PithLZ_Compressor_Jasper = 6,
  PithLZ_Compressor_Onyx = 7,
  PithLZ_Compressor_Granite = 8,
  PithLZ_Compressor_Slate = 9,
  PithLZ_Compressor_Agate = 10,
  PithLZ_Compressor_Shale = 11,
  PithLZ_Compressor_Mosaic = 12,
  PithLZ_Compressor_Basalt = 13,
  /* Answered by PithLZ_GetAllChunksCompressor for a stream whose blocks mix non-slz kinds. */
  PithLZ_Compressor_Count = 14
};

/* "invalid" for an id outside 0..13. */
const char* PithLZ_Compressor_Name(PithLZ_Compressor compressor);

int PithLZ_Compressor_IsSlzFamily(PithLZ_Compressor compressor);
int PithLZ_Compressor_CanDecodeThreadPhased(PithLZ_Compressor compressor);
int PithLZ_Compressor_IsLegacy(PithLZ_Compressor compressor);
int PithLZ_Compressor_CanDecodeFuzzSafe(PithLZ_Compressor compressor);
int PithLZ_Compressor_RespectsDictionarySize(PithLZ_Compressor compressor);

/* ---- compression levels --------------------------------------------------------------- */

typedef int32_t PithLZ_CompressionLevel;

enum { PithLZ_CompressionLevel_None = 0, PithLZ_CompressionLevel_Normal = 4 };

/* ---- sizes and constants -------------------------------------------------------------- */

#define PITHLZ_BLOCK_LEN 0x40000
#define PITHLZ_QUANTUM_LEN 0x4000
#define PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded 0xDA0F8

enum { PithLZ_Decode_ThreadPhase1 = 1, PithLZ_Decode_ThreadPhase2 = 2, PithLZ_Decode_ThreadPhaseAll = 3 };

/* ---- compress settings ---------------------------------------------------------------- */

typedef struct PithLZ_CompressSettings {
  int32_t firstField; /* cleared by validation */
  int32_t minMatchLen;
  int32_t seekChunkReset; /* each seek chunk compressed on its own, reset on its first block */
  int32_t seekChunkLen;
  int32_t profile;                 /* 1: the reduced profile, Granite only */
  int32_t dictionarySize;          /* how far matches may reach; 0: no limit */
  int32_t spaceSpeedTradeoffBytes; /* also the size at or below which input is stored */
  int32_t eighthField;             /* cleared by validation */
  int32_t sendQuantumChecksums;
  int32_t maxLocalDictionarySize;
  int32_t makeLongRangeMatcher;
  int32_t matchTableSizeLog2;
  int32_t jobify;
  int32_t further[3];
  int32_t farMatchMinLen;
  int32_t farMatchOffsetLog2;
  int32_t reserved[4];
} PithLZ_CompressSettings;

/* ---- entry points --------------------------------------------------------------------- */

/* Answers dictionary bytes + rawLen on success, 0 on any failure (the reason goes to the log hook). */
typedef int32_t PithLZ_DecodeCallback(void* decodeCallbackData, const uint8_t* decodeTo, int64_t rawLen,
                                      const uint8_t* compBuf, int64_t compBytes, int64_t rawDone, int64_t compUsed);

int64_t PithLZ_Decompress(const void* compBuf, int64_t compBytes, void* decodeTo, int64_t rawLen, int32_t fuzzSafety,
                          int32_t crcCheck, int32_t traceLevel, void* decodeBase, int64_t decodeSpan,
                          PithLZ_DecodeCallback* decodeCallback, void* decodeCallbackData, void* decoderMemory,
                          int64_t decoderMemoryBytes, int32_t threadPhase);

int32_t PithLZ_DecoderMemorySize(PithLZ_Compressor compressor, int64_t rawLen, int32_t* headerSize);

/* Answers the compressed length; 0 or less on failure (-1 for an invalid or legacy compressor). */
int64_t PithLZ_Compress(PithLZ_Compressor compressor, const void* rawBuf, int64_t rawLen, void* compBuf,
                        PithLZ_CompressionLevel level, const PithLZ_CompressSettings* settings, const void* dictStart,
                        const void* longRangeMatcher, void* scratchBuf, int64_t scratchBytes);

/* -1 when the entry point is to use its default rule. */
int64_t PithLZ_CompressScratchSize(PithLZ_Compressor compressor, PithLZ_CompressionLevel level, int64_t rawLen,
                                   const PithLZ_CompressSettings* settings);

int64_t PithLZ_CompressedSizeBound(PithLZ_Compressor compressor, int64_t rawLen);

/* Compressor of the stream's first block, or -1. */
PithLZ_Compressor PithLZ_ReadBlockCompressor(const void* bytes, int64_t length, int32_t* resetFlag);
PithLZ_Compressor PithLZ_GetAllChunksCompressor(const void* compBuf, int64_t compBytes, int64_t rawLen);

/* ---- hook table ----------------------------------------------------------------------- */

typedef void* PithCore_AllocFn(int64_t size, int32_t alignment);
typedef void PithCore_FreeFn(void* ptr);
typedef int32_t PithCore_AssertFn(const char* file, int32_t line, const char* function, const char* condition);
typedef void PithCore_LogFn(int32_t level, const char* file, int32_t line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
typedef void PithJobFunction(void* data);
typedef uint64_t PithCore_RunJobFn(PithJobFunction* function, void* data);
typedef void PithCore_WaitJobFn(uint64_t handle);

typedef struct PithCore_Plugins {
  PithCore_AllocFn* pfn_alloc;
  PithCore_FreeFn* pfn_free;
  PithCore_AssertFn* pfn_assert;
  PithCore_LogFn* pfn_log;
  PithCore_RunJobFn* pfn_run_job;
  PithCore_WaitJobFn* pfn_wait_job;
} PithCore_Plugins;

/* The table in force. It starts out holding the built-in defaults. */
PithCore_Plugins PithCore_Plugins_Get(void);

/* Each setter replaces its hooks; a null argument puts the built-in default back. */
void PithCore_Plugins_SetAllocators(PithCore_AllocFn* alloc, PithCore_FreeFn* free_fn);
void PithCore_Plugins_SetAssertion(PithCore_AssertFn* assert_fn);
void PithCore_Plugins_SetLogging(PithCore_LogFn* log);
void PithCore_Plugins_SetJobSystem(PithCore_RunJobFn* run_job, PithCore_WaitJobFn* wait_job);

/* The built-in defaults, for hooks that wrap them. */
void* Pith_Core_Default_Alloc(int64_t size, int32_t alignment);
void Pith_Core_Default_Free(void* ptr);
int32_t Pith_Core_Default_Assert(const char* file, int32_t line, const char* function, const char* condition);
void Pith_Core_Default_Log(int32_t level, const char* file, int32_t line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
