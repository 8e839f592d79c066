/* vadav: WAV reading and MP3 encoding over libmp3lame.
 *
 * Two faces:
 *  - the four classic entry points (readWavInfo, _main, stopRequest, dll_get_disp_info),
 *    which work on one process-wide default encoder;
 *  - the instance API (vadav_encoder_*), for callers that run several encodings at once
 *    or want to drive one encoding block by block.
 *
 * Paths are byte strings in the file system's own encoding; nothing is converted.
 */
#ifndef VADAV_VADAV_H
#define VADAV_VADAV_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VADAV_API __declspec(dllexport)
#else
#define VADAV_API __attribute__((visibility("default")))
#endif

/* The sample rates of real recordings: a header that gives a rate outside them describes no
 * sound, and every reader refuses it. */
#define VADAV_LOWEST_RATE 1000
#define VADAV_HIGHEST_RATE 768000

/* ---- classic entry points ------------------------------------------------------------ */

/* Reads a WAV header. Returns 0 when it was read; the format code is positive for PCM and
 * negative for any other coding (float, ADPCM, mu-law, ...). Nonzero for anything that is
 * not a readable WAV file. Never reads past the end of the file. */
VADAV_API int readWavInfo(const char* path, int* sampleRate, int* bitsPerSample, int* channels,
                          int* format);

/* Encodes argv[argc-2] (a WAV file; with the option -ia any recording libsndfile reads) into
 * argv[argc-1] (an MP3 file) with the options between argv[1] and argv[argc-3]. Returns 0 when the
 * MP3 file is complete, nonzero on failure or after stopRequest; in that case the reason is written
 * to stderr and no partial file is left behind. Runs on the default encoder. */
VADAV_API int _main(int argc, char** argv);

/* Makes a running _main return within one block of input. Harmless when nothing runs.
 * Safe to call from any thread. Always returns 0. */
VADAV_API int stopRequest(void);

/* Figures of the encoding in progress on the default encoder (or of the last one, once it
 * is over). Returns 0 before anything was encoded. The two texts stay valid until the next
 * call on the same thread. Safe to call from any thread while _main runs. */
VADAV_API int dll_get_disp_info(char** timeText, int* percent, char** progressText, int* kbps,
                                float* errorRate, float* averageKbps, int* vbrLevel);

/* Reads the header of any recording libsndfile reads (WAV of any sample format, RF64, Wave64,
 * AIFF/AIFC, FLAC, ...), as encodings with the option -ia take them. Returns 0 when it was
 * read, nonzero when it cannot be (each out-value is then 0). sampleRate in Hz; bits of one
 * stored sample (8, 16, 24, 32, 64; 0 when the coding has no fixed width); isFloat nonzero
 * for IEEE float samples; channels as the file has them (more than two are folded to stereo
 * when encoded). Any out-pointer may be NULL. */
VADAV_API int vadav_read_sound_info(const char* path, int* sampleRate, int* bits, int* channels,
                                    int* isFloat);

/* The name of the recording's coding when it is neither PCM nor float ("IMA ADPCM", "MS
 * ADPCM", "\xc2\xb5-law" in UTF-8, "A-law", "GSM 6.10"), written to coding (at most size bytes
 * with its terminating 0); an empty text for PCM and float. Returns 0 when the header was read,
 * nonzero (and an empty text) when it cannot be. */
VADAV_API int vadav_read_sound_coding(const char* path, char* coding, int size);

/* ---- instance API -------------------------------------------------------------------- */

typedef struct vadav_encoder vadav_encoder;

/* A snapshot of one encoder's progress, filled by vadav_encoder_status. */
typedef struct vadav_status {
    int active;             /* nonzero once an encoding has started on this encoder */
    int running;            /* nonzero between vadav_encoder_begin and vadav_encoder_end */
    double elapsedSeconds;  /* wall time since the current (or last) encoding began */
    int percent;            /* 0..100, input consumed */
    long long samplesDone;  /* input frames (one sample per channel) read so far */
    long long samplesTotal; /* input frames in the file */
    long long mp3Bytes;     /* MP3 bytes written so far */
    int framesDone;         /* MP3 frames produced so far */
    int kbps;               /* nominal bitrate; negative for variable bitrate */
    int vbrLevel;           /* 1..5 with variable bitrate, else 0 */
    float errorRate;        /* coding error energy / signal energy, measured by decoding */
    float averageKbps;      /* average bitrate so far with variable bitrate, else 0 */
    char timeText[32];      /* elapsed time, "mm:ss" */
    char progressText[32];  /* frames and percent, "1234 56%" */
    int threads;            /* threads encoding this file */
} vadav_status;

/* Creates an independent encoder. Returns NULL when out of memory. */
VADAV_API vadav_encoder* vadav_encoder_new(void);

/* Sets how many threads the encodings that begin from now on may use for one file: 1 (the
 * default) encodes on the calling thread alone; 0 means one per core. A file of 2304 MP3
 * frames or more (about 60 s at 44.1 kHz) is cut into an even number of chunks of nearly
 * equal length, at most 2048 frames each, whatever the thread count; the chunks are encoded one
 * after another on one thread, side by side on several, and joined into one stream: the bytes are
 * the same for any count. Shorter files and files that are resampled are not cut. Returns 0, or
 * nonzero for a negative count. */
VADAV_API int vadav_encoder_set_threads(vadav_encoder* enc, int threads);

/* Destroys an encoder; an encoding still open on it is discarded. */
VADAV_API void vadav_encoder_free(vadav_encoder* enc);

/* The whole job of _main on this encoder, without writing to stderr. */
VADAV_API int vadav_encoder_run(vadav_encoder* enc, int argc, char** argv);

/* Parses the arguments and opens input and a temporary output. 0 on success. */
VADAV_API int vadav_encoder_begin(vadav_encoder* enc, int argc, char** argv);

/* Encodes one block of input. 1: more to do; 0: all input encoded; negative: failed or
 * stopped. Consecutive calls may come from different threads, never at the same time. */
VADAV_API int vadav_encoder_step(vadav_encoder* enc);

/* Ends the encoding: after all input was encoded, flushes, writes the tag and renames the
 * temporary file to the final name (0 on success); otherwise removes the temporary file and
 * returns nonzero. */
VADAV_API int vadav_encoder_end(vadav_encoder* enc);

/* Asks the running encoding to stop; the next step returns negative. Any thread. */
VADAV_API void vadav_encoder_stop(vadav_encoder* enc);

/* Copies the current figures; returns the value of status->active. Any thread. */
VADAV_API int vadav_encoder_status(vadav_encoder* enc, vadav_status* status);

/* The reason of the last failure on this encoder, "" when the last encoding succeeded. The
 * text stays valid until the next begin on the same encoder. */
VADAV_API const char* vadav_encoder_error(vadav_encoder* enc);

/* What kind of failure vadav_encoder_error describes, so that a program can word it in its
 * own language. */
enum vadav_failure {
    VADAV_FAILURE_NONE = 0,       /* the last encoding succeeded (or none ran) */
    VADAV_FAILURE_ARGUMENTS = 1,  /* arguments not understood, or not possible for the input */
    VADAV_FAILURE_INPUT = 2,      /* the input cannot be opened or read */
    VADAV_FAILURE_FORMAT = 3,     /* the input is no audio the library encodes */
    VADAV_FAILURE_OUTPUT_DIR = 4, /* the output folder cannot be made or written in */
    VADAV_FAILURE_OUTPUT = 5,     /* the MP3 file cannot be written */
    VADAV_FAILURE_ENCODER = 6,    /* libmp3lame failed */
    VADAV_FAILURE_STOPPED = 7,    /* stopped on request */
    VADAV_FAILURE_OTHER = 8,
    /* The input's path names another file by the end than the one read (the file was replaced
     * or written to while it was encoded): the MP3 would be of a recording that is gone, so it
     * was not written. */
    VADAV_FAILURE_CHANGED = 9,
    VADAV_FAILURE_REMOVED = 10 /* the input's path names nothing by the end; no MP3 written */
};

/* The kind of the last failure (a vadav_failure value), and in *sysError, when not NULL, the
 * system's error number behind it (errno: ENOSPC, EACCES, ...), or 0 when there is none. */
VADAV_API int vadav_encoder_failure(vadav_encoder* enc, int* sysError);

/* After a vadav_encoder_end that completed the MP3 file (returned 0): nonzero when the WAV
 * file held less sound than its header promised (a recorder that crashed, a copy cut short),
 * or when its header's data size was 0 (never written) and sound followed; what it held was
 * encoded. Then *promisedFrames is what the header's data size promises (0 for a size never
 * written), *encodedFrames what the file held and the MP3 carries (frames: one sample per
 * channel) and *sampleRate the input's rate, each when not NULL. 0 otherwise: a whole file, an
 * encoding that failed or has not ended, no encoding yet. A file cut while it is read fails
 * instead. */
VADAV_API int vadav_encoder_short_input(vadav_encoder* enc, long long* promisedFrames,
                                        long long* encodedFrames, int* sampleRate);

/* The bitrate in kbit/s (with variable bitrate, its cap) of the encoding that began last on
 * this encoder, and in *askedKbps (when not NULL) the one its arguments asked for. The two
 * differ when the MP3's sample rate cannot carry the asked bitrate (MPEG-2 rates, 16 to
 * 24 kHz, go up to 160 kbit/s; 8 to 12 kHz up to 64): the highest it can carry is used. 0
 * before any encoding began. */
VADAV_API int vadav_encoder_bitrate(vadav_encoder* enc, int* askedKbps);

/* Samples (one per channel) of the encoding that began last on this encoder that were not
 * numbers (NaN or infinite, in a float recording) and were encoded as silence. */
VADAV_API long long vadav_encoder_replaced_samples(vadav_encoder* enc);

/* The bitrate an encoding with -b kbps uses for a recording of the given sample rate: kbps,
 * or the highest bitrate the MP3's rate can carry when kbps is above it; 0 when kbps is not a
 * bitrate of the MP3's MPEG version at all (144 kbit/s at 44.1 kHz), which is refused. */
VADAV_API int vadav_bitrate_for(int sampleRate, int kbps);

/* Whether the recording at path can be encoded, as far as its header tells: 0 when it can;
 * 2 when it holds no sound (0 samples, in any format), which every encoding refuses; 1 for
 * any other reason (no header the readers take, an impossible sample rate, more channels than
 * the WAV reader takes). The reason, a short English phrase ("holds no sound (0 samples)"), is
 * copied into reason (at most size bytes, always terminated) when reason is not NULL. anyInput
 * nonzero judges as the option -ia does. */
VADAV_API int vadav_sound_problem(const char* path, int anyInput, char* reason, int size);

/* After a vadav_encoder_end that completed the MP3 file (returned 0): what of the source's
 * tags the MP3 could not carry whole (a text cut, a picture left out), one note a line, each
 * ended by a line break; "" when everything was carried, or when no file was completed. The
 * text stays valid until the next begin on the same encoder. */
VADAV_API const char* vadav_encoder_notes(vadav_encoder* enc);

/* Removes from folder the temporary files that encodings killed before their end left there
 * (an encoding into a folder does so itself), for a program that watches the folder and may
 * not write into it for a long time. Best effort: what cannot be removed stays. */
VADAV_API void vadav_remove_leftovers(const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* VADAV_VADAV_H */
