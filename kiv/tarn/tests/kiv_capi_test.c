/* The C interface, driven from C against a running kivserver. KIV_CONFIG_DIR names the
 * configuration folder and KIVSIM_DIR the fixture folder (with the manifest). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kiv.h"

/* Runs one long scenario in which main calls the steps in a fixed order and they share the library
   instance, the session repository and this counter. Later steps build on what earlier ones left
   behind: delete_and_purge expects the capi-ref session completed by fileset_and_download.
   Requests are asynchronous, so a step checks the return value for acceptance and then polls for
   the outcome. A failed check is printed and counted but does not stop the run. Many expected
   statuses are written as plain numbers, which pins the values a C caller sees and not just the
   enum names. */
static int failures = 0;

/* The do/while(0) wrapper makes the macro a single statement, so it can stand in an unbraced if. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                  \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)
/* Each argument is evaluated once, which matters because many are calls with effects. Widening to
   long long keeps 0xFFFFFFFFu as 4294967295, so it does not compare equal to a signed -1. */
#define CHECK_EQ(a, b)                                                                                                 \
    do {                                                                                                               \
        long long va_ = (long long)(a), vb_ = (long long)(b);                                                          \
        if (va_ != vb_) {                                                                                              \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #a, va_, vb_);                 \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
   ns. */
static void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Polls the status until the request ends (999, 80 or a failure), at most `seconds`. */
static tKIVStatus wait_end(int seconds)
{
    int i;
    /* Each second stands for 200 sleeps of 5 ms, so wait_end(10) polls up to 2000 times. Codes
       from eKS_No (1000) upward count as an end, while progress values such as 90 keep the loop
       going. */
    for (i = 0; i < seconds * 200; ++i) {
        tKIVStatus s = kiv_get_request_status();
        if (s == eKS_Ok || s == eKS_Paused || s >= eKS_No)
            return s;
        sleep_ms(5);
    }
    /* On a timeout the current status is returned, so the failed check prints where the request
       got stuck. */
    return kiv_get_request_status();
}

/* A download has ended at 999 with every selected chunk in. */
static tKIVStatus wait_download(int seconds)
{
    int i;
    for (i = 0; i < seconds * 200; ++i) {
        tKIVStatus s = kiv_get_request_status();
        /* A status of 999 is not enough here: completion must also have reached 1000, otherwise
           polling goes on. A pause or a failure ends the wait without looking at completion. */
        if ((s == eKS_Ok && kiv_get_request_completion_status() == 1000) || s == eKS_Paused || s >= eKS_No)
            return s;
        sleep_ms(5);
    }
    return kiv_get_request_status();
}

/* Retries a request while the library is not at rest (1012), at most `seconds`. */
#define RETRY_1012(call, seconds, out)                                                                                 \
    do {                                                                                                               \
        int n_;                                                                                                        \
        for (n_ = 0; n_ < (seconds) * 200; ++n_) {                                                                     \
            (out) = (call);                                                                                            \
            if ((out) != eKS_AnotherRequestAlreadyOnGoingError)                                                        \
                break;                                                                                                 \
            sleep_ms(5);                                                                                               \
        }                                                                                                              \
    } while (0)

/* Returns a static buffer that each call rewrites with the same path. main has already made sure
   that KIVSIM_DIR is set. The purge checks only work if the library's own configuration uses this
   folder as its repository. */
static const char* repo_dir(void)
{
    static char path[4096];
    snprintf(path, sizeof path, "%s/config/repo", getenv("KIVSIM_DIR"));
    return path;
}

/* ls -A lists dot files but not "." and "..", so .kiv.lock is counted. If the command cannot be
   run or read, the result is -1, which fails both checks that use it. */
static int count_repo_files(void)
{
    char cmd[4200];
    FILE* p;
    int n = -1;
    snprintf(cmd, sizeof cmd, "ls -A '%s' | wc -l", repo_dir());
    p = popen(cmd, "r");
    if (p) {
        if (fscanf(p, "%d", &n) != 1)
            n = -1;
        pclose(p);
    }
    return n;
}

/* Runs before any kiv_init, which shows that the texts need no instance. The strings are compared
   exactly, so a changed wording or spelling in the library must be changed here too. 12345 checks
   the fallback for a code outside the known ones. */
static void status_texts(void)
{
    static const struct {
        int status;
        const char* text;
    } table[] = {
        {0, "Unknown"},
        {85, "Temporarily Paused"},
        {999, "Ok"},
        {1004, "Failed to connect to server. Are you connected to Internet?"},
        {1017, "Remote Peer Unexpectedely Disconnected Error"},
        {12345, "Unknown error. Aborting ..."},
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; ++i) {
        char* msg = NULL;
        CHECK_EQ(kiv_get_status_msg((tKIVStatus)table[i].status, &msg), 999);
        CHECK(msg && strcmp(msg, table[i].text) == 0);
    }
    CHECK_EQ(kiv_get_status_msg(eKS_Ok, NULL), 1003);
}

/* Called before the first kiv_init and again after the last kiv_shutdown, so both states must give
   the same answers. */
static void without_instance(void)
{
    /* The outputs start with values that differ from the expected ones, such as 7 and the address
       1, so the check after kiv_get_file_list proves that the library overwrote each of them. */
    unsigned nb = 7, gv = 0, *sizes = (unsigned*)1, *versions = (unsigned*)1;
    char *desc = (char*)1, **names = (char**)1;
    CHECK_EQ(kiv_request_fileset_info("m", "r"), 1003);
    CHECK_EQ(kiv_get_request_status(), 1003);
    CHECK_EQ(kiv_request_download_start("i", "m", "r", NULL), 1003);
    CHECK_EQ(kiv_get_request_completion_status(), 0);
    CHECK(kiv_download_speed() == 0.0f);
    CHECK_EQ(kiv_request_download_stop(), 1003);
    CHECK_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv), 1003);
    CHECK(nb == 0 && desc == NULL && names == NULL && sizes == NULL && versions == NULL && gv == 0xFFFFFFFFu);
    CHECK_EQ(kiv_get_first_sw_byte(0), 0xFFFFFFFFu);
    CHECK_EQ(kiv_get_next_sw_byte(), 0xFFFFFFFFu);
    CHECK_EQ(kiv_get_session_availability("r"), 1003);
    CHECK_EQ(kiv_request_session_resume("r"), 1003);
    CHECK_EQ(kiv_get_session_obsolescence("r", 0, NULL, NULL, NULL, 0), 1003);
    CHECK_EQ(kiv_request_session_delete("r"), 1003);
    CHECK_EQ(kiv_request_session_purge_all(), 1003);
    kiv_set_debug_mode(1);
    kiv_set_log_mode(1);
    CHECK(!kiv_get_debug_mode());
    CHECK(!kiv_get_log_mode());
    kiv_remove_log();
    CHECK_EQ(kiv_shutdown(), 999);
}

/* Needs a live instance: without one, the same 1003 would come back whatever the arguments were. */
static void bad_arguments(void)
{
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL;
    char *desc = NULL, **names = NULL;
    char* long_ref = malloc(998);
    /* Kept to show at the end that refused calls leave the status of the last request alone. */
    tKIVStatus before = kiv_get_request_status();
    /* 997 characters plus the terminator fill the 998 bytes exactly. */
    memset(long_ref, 'r', 997);
    long_ref[997] = 0;
    CHECK_EQ(kiv_request_fileset_info(NULL, "r"), 1003);
    CHECK_EQ(kiv_request_fileset_info("m", NULL), 1003);
    CHECK_EQ(kiv_request_download_start(NULL, "m", "r", NULL), 1003);
    CHECK_EQ(kiv_request_download_start("i", NULL, "r", NULL), 1003);
    CHECK_EQ(kiv_request_download_start("i", "m", NULL, NULL), 1003);
    CHECK_EQ(kiv_get_file_list(NULL, &desc, &names, &sizes, &versions, &gv), 1003);
    CHECK_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, NULL), 1003);
    CHECK_EQ(kiv_get_session_availability(NULL), 1003);
    CHECK_EQ(kiv_request_session_resume(NULL), 1003);
    CHECK_EQ(kiv_get_session_obsolescence(NULL, 0, NULL, NULL, NULL, 0), 1003);
    CHECK_EQ(kiv_request_session_delete(NULL), 1003);
    /* A reference that does not fit the session name buffer. */
    CHECK_EQ(kiv_request_fileset_info("m", long_ref), 1003);
    CHECK_EQ(kiv_request_download_start("i", "m", long_ref, NULL), 1003);
    CHECK_EQ(kiv_request_session_resume(long_ref), 1003);
    CHECK_EQ(kiv_request_session_delete(long_ref), 1003);
    CHECK_EQ(kiv_get_session_obsolescence(long_ref, 0, NULL, NULL, NULL, 0), 1003);
    /* The availability query differs from the calls above: a name that cannot be stored is
       answered with "no" (1000), not with bad usage. */
    CHECK_EQ(kiv_get_session_availability(long_ref), 1000);
    CHECK_EQ(kiv_get_request_status(), before);
    free(long_ref);
}

/* Gives 0 both for an empty list and for a failed call, so a check against 0 accepts either. */
static unsigned file_list(void)
{
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL;
    char *desc = NULL, **names = NULL;
    if (kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv) != eKS_Ok)
        return 0;
    return nb;
}

/* Counts the bytes of one file. The first call chooses the file and the next ones continue it, so
   two reads must not be interleaved. An empty file returns the end value at once and gives 0. */
static unsigned long read_back(unsigned index)
{
    unsigned long n = 0;
    unsigned b;
    for (b = kiv_get_first_sw_byte(index); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
        ++n;
    return n;
}

/* Leaves capi-ref completely downloaded and as the current session, which delete_and_purge starts
   from. */
static void fileset_and_download(void)
{
    tKIVStatus rc;
    unsigned nb = 0, gv = 0, *sizes = NULL, *versions = NULL, i;
    char *desc = NULL, **names = NULL;

    /* A stop right after kiv_init: the next request is refused or accepted, never ended by it. */
    CHECK_EQ(kiv_request_download_stop(), 999);
    RETRY_1012(kiv_request_fileset_info("model", "capi-ref"), 10, rc);
    CHECK_EQ(rc, 999);
    /* An accepted request has posted its first value already: the stop's 80 is gone. */
    CHECK(kiv_get_request_status() != eKS_Paused);
    /* Acceptance only means that the request was queued or begun; this wait shows that it also
       succeeded. */
    CHECK_EQ(wait_end(10), 999);

    CHECK_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv), 999);
    CHECK_EQ(nb, 5);
    /* Guards the array accesses below: with fewer entries, names[0] or sizes[3] might not exist. */
    if (nb == 5) {
        CHECK(desc != NULL && strcmp(names[0], "a-empty") == 0);
        CHECK_EQ(sizes[3], 196609);
    }

    /* Overlapping requests are refused while a download runs. */
    CHECK_EQ(kiv_request_download_start("imei", "model", "capi-ref", NULL), 999);
    CHECK_EQ(kiv_request_fileset_info("model", "capi-ref"), 1012);
    CHECK_EQ(kiv_request_session_resume("capi-ref"), 1012);
    /* Pause, then restart on the still valid authorisation: 90. */
    for (i = 0; i < 2000 && kiv_get_request_completion_status() < 100; ++i)
        sleep_ms(1);
    /* The loop above lets the download reach 100 of 1000, or gives up after 2000 sleeps, so that
       the pause falls in the middle of it. 999 only says that the stop was taken; the pause itself
       shows later as status 80. */
    CHECK_EQ(kiv_request_download_stop(), 999);
    CHECK_EQ(wait_end(10), 80);
    /* The workers may still be winding down when 80 appears, so a 1012 at this point is retried
       and not counted as a failure. */
    RETRY_1012(kiv_request_download_start("imei", "model", "capi-ref", NULL), 10, rc);
    CHECK_EQ(rc, 999);
    CHECK_EQ(kiv_get_request_status(), 90);
    CHECK_EQ(wait_download(30), 999);
    CHECK_EQ(kiv_get_request_completion_status(), 1000);
    /* The counts must equal the listed sizes: entry 0 is the empty file and entry 3 has the 196609
       bytes checked above, so the pause has neither lost nor doubled data. */
    CHECK_EQ(read_back(0), 0);
    CHECK_EQ(read_back(1), 1);
    CHECK_EQ(read_back(3), 196609);
    CHECK_EQ(kiv_get_session_availability("capi-ref"), 999);
}

static void delete_and_purge(void)
{
    tKIVStatus rc;
    char path[4200];
    /* Expected size of the file at index 4; 4194304 is used when the variable is unset. */
    const char* big = getenv("KIVSIM_BIG_BYTES");

    /* Deleting a never stored reference fails; the current session stays. */
    RETRY_1012(kiv_request_session_delete("no-such-ref"), 10, rc);
    CHECK_EQ(rc, 999);
    /* The request itself was accepted with 999. That the reference does not exist is only found
       while it runs, and is reported through the status as 1013. */
    CHECK_EQ(wait_end(10), 1013);
    CHECK_EQ(file_list(), 5);

    /* A completed downloader takes no new start until the library is initialised again. */
    CHECK_EQ(kiv_request_download_start("imei", "model", "capi-ref", NULL), 1014);
    /* Only the instance is replaced. The stored capi-ref session stays in the repository and is
       resumed further down. */
    CHECK_EQ(kiv_shutdown(), 999);
    CHECK_EQ(kiv_init(1, 1), 999);

    /* A second stored session, interrupted at once. */
    RETRY_1012(kiv_request_fileset_info("model", "other-ref"), 10, rc);
    CHECK_EQ(wait_end(10), 999);
    RETRY_1012(kiv_request_download_start("imei", "model", "other-ref", NULL), 10, rc);
    CHECK_EQ(rc, 999);
    /* Stopped once the authorisation is granted and chunks arrive. */
    {
        int i;
        for (i = 0; i < 2000 && kiv_get_request_status() != eKS_Authorized; ++i)
            sleep_ms(1);
    }
    /* The loop above also ends after 2000 sleeps, so the check for 80 below is what proves that a
       download was really interrupted. */
    CHECK_EQ(kiv_request_download_stop(), 999);
    CHECK_EQ(wait_end(10), 80);

    /* Deleting the current session leaves an empty one. */
    RETRY_1012(kiv_request_session_resume("capi-ref"), 10, rc);
    /* The resume makes capi-ref current, replacing other-ref, so that the delete below hits the
       current session and not merely a stored one. */
    CHECK_EQ(wait_end(30), 999);
    RETRY_1012(kiv_request_session_delete("capi-ref"), 10, rc);
    CHECK_EQ(rc, 999);
    CHECK_EQ(wait_end(10), 999);
    /* The empty list, the missing first byte and the completion of 0 together show that no data of
       the deleted session is still reachable. */
    CHECK_EQ(file_list(), 0);
    CHECK_EQ(kiv_get_first_sw_byte(0), 0xFFFFFFFFu);
    CHECK_EQ(kiv_get_request_completion_status(), 0);
    CHECK_EQ(kiv_get_session_availability("capi-ref"), 1000);

    /* A start on the empty session is refused and stores nothing over the other reference. */
    CHECK_EQ(kiv_request_download_start("imei", "model", "other-ref", NULL), 1002);
    CHECK_EQ(kiv_get_session_availability("other-ref"), 999);
    /* The refused start must have left other-ref as it was when interrupted, so it can still be
       resumed, list its 5 files and be completed. */
    RETRY_1012(kiv_request_session_resume("other-ref"), 10, rc);
    CHECK_EQ(rc, 999);
    CHECK_EQ(wait_end(30), 999);
    CHECK_EQ(file_list(), 5);
    RETRY_1012(kiv_request_download_start("imei", "model", "other-ref", NULL), 10, rc);
    CHECK_EQ(rc, 999);
    CHECK_EQ(wait_download(30), 999);
    CHECK_EQ(read_back(3), 196609);
    CHECK_EQ(read_back(4), (unsigned long)atol(big ? big : "4194304"));

    /* Purge: foreign files, folders and links stay. */
    snprintf(path, sizeof path, "%s/foreign.txt", repo_dir());
    {
        FILE* f = fopen(path, "w");
        if (f) {
            fputs("keep", f);
            fclose(f);
        }
    }
    snprintf(path, sizeof path, "%s/sub", repo_dir());
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/link", repo_dir());
    /* The target is relative and resolves inside the repository, to the foreign file created
       above. The purge must leave both the link and its target. */
    CHECK_EQ(symlink("foreign.txt", path), 0);
    /* Makes sure there is something to purge: more than the three foreign names and the lock file
       means that at least one other entry exists. */
    CHECK(count_repo_files() > 4);
    /* There is no wait after this call: the folder is counted at once, so the purge must have
       finished by the time it returns. */
    CHECK_EQ(kiv_request_session_purge_all(), 999);
    /* The three foreign names and the repository's lock file. */
    CHECK_EQ(count_repo_files(), 4);
    snprintf(path, sizeof path, "%s/.kiv.lock", repo_dir());
    CHECK_EQ(access(path, F_OK), 0);
    CHECK_EQ(kiv_get_session_availability("other-ref"), 1000);
}

/* Fetches the file set again because the purge has removed all stored sessions. */
static void shutdown_during_download(void)
{
    tKIVStatus rc;
    CHECK_EQ(kiv_shutdown(), 999);
    CHECK_EQ(kiv_init(1, 0), 999);
    RETRY_1012(kiv_request_fileset_info("model", "capi-ref"), 10, rc);
    CHECK_EQ(wait_end(10), 999);
    RETRY_1012(kiv_request_download_start("imei", "model", "capi-ref", NULL), 10, rc);
    CHECK_EQ(rc, 999);
    /* Gives the download a short time to get under way. How far it comes is not checked, so the
       test does not depend on the speed of the machine. */
    sleep_ms(20);
    CHECK_EQ(kiv_shutdown(), 999);
    CHECK_EQ(kiv_init(1, 0), 999);
    /* A fresh instance must find the session on disk even though the previous one was shut down
       during the transfer. */
    CHECK_EQ(kiv_get_session_availability("capi-ref"), 999);
}

static void bad_key_file(void)
{
    /* Has to be a writable array, since mkdtemp replaces the X characters in place. */
    char dir[] = "/tmp/kivcapi-XXXXXX";
    char path[4200];
    const char* saved = getenv("KIV_CONFIG_DIR");
    /* Copied because the setenv below may invalidate the string that getenv returned. */
    char* keep = saved ? strdup(saved) : NULL;
    FILE* f;
    if (!mkdtemp(dir)) {
        ++failures;
        return;
    }
    snprintf(path, sizeof path, "%s/kivdll.ini", dir);
    f = fopen(path, "w");
    if (f) {
        /* The key file is named inside the new, still empty folder, so it cannot exist and
           kiv_init has to fail on it. */
        fprintf(f, "KeyFile = \"%s/missing.ini\"\nLogFile = \"%s/kiv.log\"\n", dir, dir);
        fclose(f);
    }
    setenv("KIV_CONFIG_DIR", dir, 1);
    CHECK_EQ(kiv_init(1, 0), 1010);
    /* 1003 shows that the failed kiv_init left no instance behind. */
    CHECK_EQ(kiv_get_request_status(), 1003);
    if (keep) {
        setenv("KIV_CONFIG_DIR", keep, 1);
        free(keep);
    }
    /* Succeeds in the same process once the old folder is restored, so the variable must be read
       at each kiv_init and the earlier failure must leave nothing that blocks a new start. */
    CHECK_EQ(kiv_init(1, 0), 999);
    CHECK_EQ(kiv_shutdown(), 999);
    snprintf(path, sizeof path, "rm -rf '%s'", dir);
    if (system(path) != 0)
        ++failures;
}

int main(void)
{
    if (!getenv("KIVSIM_DIR") || !getenv("KIV_CONFIG_DIR")) {
        fprintf(stderr, "KIVSIM_DIR and KIV_CONFIG_DIR must be set\n");
        /* A missing environment gives 2, which keeps a wrong setup apart from failed checks (1). */
        return 2;
    }
    /* These three steps come before the first lasting kiv_init: the first two need no instance,
       and bad_key_file shuts down the one it creates. */
    status_texts();
    without_instance();
    bad_key_file();
    CHECK_EQ(kiv_init(1, 1), 999);
    /* Before the first request. */
    CHECK_EQ(kiv_get_request_status(), eKS_Initialized);
    /* The refused second call must not disturb the running instance, so both modes still read as
       set below. */
    CHECK_EQ(kiv_init(1, 1), 1002);
    CHECK(kiv_get_log_mode());
    CHECK(kiv_get_debug_mode());
    bad_arguments();
    fileset_and_download();
    delete_and_purge();
    shutdown_during_download();
    CHECK_EQ(kiv_shutdown(), 999);
    without_instance();
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    /* Reduced to 1 because an exit status keeps only eight bits: 256 failures returned directly
       would look like success. */
    return failures ? 1 : 0;
}
