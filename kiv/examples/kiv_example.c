/* Drives libkiv end to end: the file set, then the stored session resumed unless the server serves
 * another version than it was made for (it is deleted then, and the file set downloaded afresh), download with progress,
 * optional interruption, then every file read back and compared with the server's manifest.
 *
 *   kiv_example --manifest FILE [--interrupt-at PERMILLE [--exit-after-interrupt]]
 *               [--model M] [--comref R] [--imei I] [--mask DIGITS] [--deadline SECONDS]
 *               [--retry-wait SECONDS]
 *
 * --deadline stops a download that has not completed SECONDS after its start. The library never ends
 * a download whose hosts cannot serve it: it pauses (status 85) and resumes by itself, again and
 * again, so a caller that wants an end sets one.
 * A failed download authorisation (1004, 1005, 1007, 1009, 1016, 1017) does not end the download: the
 * library asks again 10 s later. The example waits through it, and takes it as the end only when no
 * other status follows within --retry-wait SECONDS (30 unless given).
 * --mask selects files by their place in the file list: a digit per file, 0 leaves the file out, any
 * other selects it (files beyond the digits are selected); the files left out are not read back.
 * The configuration folder comes from KIV_CONFIG_DIR. Exit status: 0 when every file matches,
 * 3 after --exit-after-interrupt, 4 when the deadline stopped the download, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kiv.h"

#define PERMILLE "\xe2\x80\xb0"

struct manifest_file {
    char name[256];
    unsigned long size;
    char sha1[41];
};

static struct manifest_file* manifest = NULL;
static size_t manifest_count = 0;
static const char* mask_digits = NULL;
static long deadline_s = 0;
static long retry_wait_s = 30;
static int deadline_passed = 0;

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int selected(unsigned i)
{
    return !mask_digits || i >= strlen(mask_digits) || mask_digits[i] != '0';
}

static void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static void free_manifest(void)
{
    free(manifest);
}

/* Any number of files: the array grows as the lines come. */
static int read_manifest(const char* path)
{
    char line[512];
    size_t capacity = 0;
    struct manifest_file m;
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "file %lu %40s %255s", &m.size, m.sha1, m.name) != 3)
            continue;
        if (manifest_count == capacity) {
            size_t grown = capacity ? 2 * capacity : 64;
            struct manifest_file* more = realloc(manifest, grown * sizeof *manifest);
            if (!more) {
                fclose(f);
                return 0;
            }
            manifest = more;
            capacity = grown;
        }
        manifest[manifest_count++] = m;
    }
    fclose(f);
    return manifest_count > 0;
}

static const char* text_of(tKIVStatus s)
{
    char* msg = NULL;
    kiv_get_status_msg(s, &msg);
    return msg ? msg : "?";
}

/* The codes of a failed download authorisation, which the library asks again. */
static int retried(tKIVStatus s)
{
    return s == eKS_ConnectionFailed || s == eKS_UpgradeRequired || s == eKS_NetworkQualityTooBad ||
           s == eKS_InternalError || s == eKS_MaxRepetitionLimitReachedError || s == eKS_RemotePeerDisconnectedError;
}

/* Polls until the running request ends; prints each new status. A download has ended at 999 once
 * every selected chunk is in (1000 per mille; a selection without chunks is complete at once), at 80,
 * or at a failure that is not followed by the authorisation asked again. */
static tKIVStatus wait_request(int download, int interrupt_at, int* interrupted)
{
    tKIVStatus last = (tKIVStatus)-1;
    int last_permille = -1;
    const double start = now_s();
    double posted = start;
    for (;;) {
        tKIVStatus s = kiv_get_request_status();
        int permille = kiv_get_request_completion_status();
        float speed = kiv_download_speed();
        if (s != last) {
            printf("status %d: %s\n", (int)s, text_of(s));
            if (download && retried(s))
                printf("the authorisation failed (%d); waiting for the library to ask again\n", (int)s);
            last = s;
            posted = now_s();
        }
        if (permille / 100 != last_permille / 100) {
            printf("progress %d" PERMILLE " at %.0f B/s\n", permille, speed);
            last_permille = permille;
        }
        if (interrupt_at >= 0 && interrupted && !*interrupted && permille >= interrupt_at && permille < 1000) {
            printf("interrupting at %d" PERMILLE "\n", permille);
            kiv_request_download_stop();
            *interrupted = 1;
        }
        if (download && deadline_s > 0 && !deadline_passed && now_s() - start >= (double)deadline_s) {
            printf("deadline of %ld s passed at status %d (%s), %d" PERMILLE ": stopping the download\n",
                   deadline_s, (int)s, text_of(s), permille);
            kiv_request_download_stop();
            deadline_passed = 1;
        }
        if (s >= eKS_No && download && retried(s) && now_s() - posted < (double)retry_wait_s) {
            sleep_ms(5);
            continue;
        }
        if ((s == eKS_Ok && (!download || permille == 1000)) || s == eKS_Paused || s >= eKS_No) {
            fflush(stdout);
            return s;
        }
        sleep_ms(5);
    }
}

/* Retries while the library still settles after a stop. */
static tKIVStatus request(tKIVStatus (*call)(const char*, const char*), const char* a, const char* b)
{
    tKIVStatus rc = eKS_AnotherRequestAlreadyOnGoingError;
    int i;
    for (i = 0; i < 2000 && rc == eKS_AnotherRequestAlreadyOnGoingError; ++i) {
        rc = call(a, b);
        if (rc == eKS_AnotherRequestAlreadyOnGoingError)
            sleep_ms(5);
    }
    return rc;
}

static tKIVStatus resume_call(const char* comref, const char* unused)
{
    (void)unused;
    return kiv_request_session_resume(comref);
}

static int print_files(void)
{
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL, i;
    char *desc = NULL, **names = NULL;
    if (kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv) != eKS_Ok) {
        printf("no file set\n");
        return 0;
    }
    printf("file set '%s', global version %u, %u files\n", desc, gv, nb);
    for (i = 0; i < nb; ++i)
        printf("  %u: %s, %u bytes, version %u\n", i, names[i], sizes[i], versions[i]);
    return (int)nb;
}

static tKIVStatus delete_call(const char* comref, const char* unused)
{
    (void)unused;
    return kiv_request_session_delete(comref);
}

/* Starts a request and waits for its end: 999, or why it was refused or failed. */
static tKIVStatus run_request(tKIVStatus (*call)(const char*, const char*), const char* a, const char* b)
{
    tKIVStatus rc = request(call, a, b);
    if (rc != eKS_Ok) {
        printf("request refused: %d %s\n", (int)rc, text_of(rc));
        return rc;
    }
    return wait_request(0, -1, NULL);
}

/* The current file set comes from the server; a stored session is resumed only when it was made for
 * the version served now. Its chunks are asked for by place alone, so a session resumed over files the
 * server has changed since (upwards or back) would complete with parts of both versions. */
static tKIVStatus fileset_or_resume(const char* model, const char* comref)
{
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL;
    char *desc = NULL, **names = NULL;
    tKIVStatus rc;
    const int stored = kiv_get_session_availability(comref) == eKS_Ok;
    printf("asking for the file set of '%s'\n", comref);
    rc = run_request(kiv_request_fileset_info, model, comref);
    if (rc != eKS_Ok || !stored)
        return rc;
    kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv);
    rc = kiv_get_session_obsolescence(comref, nb, names, sizes, versions, gv);
    if (rc == eKS_Ok) {
        /* The delete leaves the file set just received current: the download starts afresh on it. */
        printf("the stored session of '%s' is obsolete (the server serves global version %u): deleting it\n", comref,
               gv);
        return run_request(delete_call, comref, NULL);
    }
    if (rc != eKS_No) {
        printf("the stored session of '%s' cannot be read: %d %s\n", comref, (int)rc, text_of(rc));
        return rc;
    }
    printf("resuming the stored session of '%s'\n", comref);
    return run_request(resume_call, comref, NULL);
}

/* File set or resumed session, then a download start; returns the download's final status. */
static tKIVStatus session_and_download(const char* model, const char* comref, const char* imei, int interrupt_at,
                                       int* interrupted)
{
    tKIVStatus rc;
    tKIVStatus end;
    char* mask = NULL;
    int nb, i;
    end = fileset_or_resume(model, comref);
    if (end != eKS_Ok)
        return end;
    nb = print_files();
    if (mask_digits) {
        /* The mask is a byte array of one byte per file, not a string. */
        mask = malloc(nb > 0 ? (size_t)nb : 1);
        if (!mask)
            return eKS_OutOfMemoryError;
        for (i = 0; i < nb; ++i)
            mask[i] = (char)selected((unsigned)i);
    }
    rc = eKS_AnotherRequestAlreadyOnGoingError;
    for (i = 0; i < 2000 && rc == eKS_AnotherRequestAlreadyOnGoingError; ++i) {
        rc = kiv_request_download_start(imei, model, comref, mask);
        if (rc == eKS_AnotherRequestAlreadyOnGoingError)
            sleep_ms(5);
    }
    free(mask);
    printf("start at %d" PERMILLE "\n", kiv_get_request_completion_status());
    if (rc != eKS_Ok) {
        printf("download refused: %d %s\n", (int)rc, text_of(rc));
        return rc;
    }
    return wait_request(1, interrupt_at, interrupted);
}

static int verify(void)
{
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL, i;
    char *desc = NULL, **names = NULL;
    int ok = 1;
    if (kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv) != eKS_Ok)
        return 0;
    if (nb != manifest_count) {
        printf("the file set has %u files, the manifest %lu\n", nb, (unsigned long)manifest_count);
        ok = 0;
    }
    for (i = 0; i < nb; ++i) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int dlen = 0, j;
        char hex[41];
        unsigned long count = 0;
        unsigned b;
        unsigned char block[4096];
        size_t fill = 0;
        const struct manifest_file* m = NULL;
        size_t k;
        EVP_MD_CTX* ctx;
        if (!selected(i)) {
            printf("SKIP %s\n", names[i]);
            continue;
        }
        ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha1(), NULL);
        for (b = kiv_get_first_sw_byte(i); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte()) {
            block[fill++] = (unsigned char)b;
            ++count;
            if (fill == sizeof block) {
                EVP_DigestUpdate(ctx, block, fill);
                fill = 0;
            }
        }
        EVP_DigestUpdate(ctx, block, fill);
        EVP_DigestFinal_ex(ctx, digest, &dlen);
        EVP_MD_CTX_free(ctx);
        for (j = 0; j < 20; ++j)
            sprintf(hex + 2 * j, "%02x", digest[j]);
        for (k = 0; k < manifest_count; ++k)
            if (strcmp(manifest[k].name, names[i]) == 0)
                m = &manifest[k];
        if (m && m->size == count && strcmp(m->sha1, hex) == 0) {
            printf("OK   %s %lu bytes sha1 %s\n", names[i], count, hex);
        } else {
            printf("FAIL %s %lu bytes sha1 %s\n", names[i], count, hex);
            ok = 0;
        }
    }
    return ok;
}

int main(int argc, char** argv)
{
    const char* manifest_path = NULL;
    const char* model = "model";
    const char* comref = "example-ref";
    const char* imei = "350000000000000";
    int interrupt_at = -1, exit_after = 0, interrupted = 0, i, ok;
    tKIVStatus rc;

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--manifest") == 0 && i + 1 < argc)
            manifest_path = argv[++i];
        else if (strcmp(argv[i], "--interrupt-at") == 0 && i + 1 < argc)
            interrupt_at = atoi(argv[++i]);
        else if (strcmp(argv[i], "--exit-after-interrupt") == 0)
            exit_after = 1;
        else if (strcmp(argv[i], "--model") == 0 && i + 1 < argc)
            model = argv[++i];
        else if (strcmp(argv[i], "--comref") == 0 && i + 1 < argc)
            comref = argv[++i];
        else if (strcmp(argv[i], "--imei") == 0 && i + 1 < argc)
            imei = argv[++i];
        else if (strcmp(argv[i], "--mask") == 0 && i + 1 < argc)
            mask_digits = argv[++i];
        else if (strcmp(argv[i], "--deadline") == 0 && i + 1 < argc && atol(argv[i + 1]) > 0)
            deadline_s = atol(argv[++i]);
        else if (strcmp(argv[i], "--retry-wait") == 0 && i + 1 < argc && atol(argv[i + 1]) > 0)
            retry_wait_s = atol(argv[++i]);
        else {
            fprintf(stderr,
                    "usage: %s --manifest FILE [--interrupt-at PERMILLE [--exit-after-interrupt]] [--model M]\n"
                    "       [--comref R] [--imei I] [--mask DIGITS] [--deadline SECONDS] [--retry-wait SECONDS]\n",
                    argv[0]);
            return 2;
        }
    }
    atexit(free_manifest);
    if (!manifest_path || !read_manifest(manifest_path)) {
        fprintf(stderr, "cannot read the manifest\n");
        return 2;
    }

    rc = kiv_init(1, 0);
    if (rc != eKS_Ok) {
        printf("kiv_init: %d %s\n", (int)rc, text_of(rc));
        return 1;
    }
    rc = session_and_download(model, comref, imei, interrupt_at, &interrupted);
    if (rc == eKS_Paused && deadline_passed) {
        printf("the download did not complete within %ld s; the session is kept for a later resume\n", deadline_s);
        kiv_shutdown();
        return 4;
    }
    if (rc == eKS_Paused && interrupted) {
        kiv_shutdown();
        if (exit_after) {
            printf("interrupted before completion\n");
            return 3;
        }
        rc = kiv_init(1, 0);
        if (rc != eKS_Ok) {
            printf("kiv_init: %d %s\n", (int)rc, text_of(rc));
            return 1;
        }
        rc = session_and_download(model, comref, imei, -1, NULL);
        if (rc == eKS_Paused && deadline_passed) {
            printf("the download did not complete within %ld s; the session is kept for a later resume\n",
                   deadline_s);
            kiv_shutdown();
            return 4;
        }
    }
    if (rc != eKS_Ok) {
        printf("download ended with %d %s\n", (int)rc, text_of(rc));
        kiv_shutdown();
        return 1;
    }
    ok = verify();
    kiv_shutdown();
    printf(ok ? "all files match\n" : "some files differ\n");
    return ok ? 0 : 1;
}
