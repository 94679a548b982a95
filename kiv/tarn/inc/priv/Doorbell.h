// Wakes a worker thread out of its tick wait as soon as there is something for it to do: a request
// for a link worker, a finished job for the downloader. A ring that nobody waits for is kept until the
// next wait; rings between two waits count as one.
#ifndef KIV_TARN_DOORBELL_H
#define KIV_TARN_DOORBELL_H

class Doorbell {
public:
    Doorbell();
    ~Doorbell();

    void Ring();
    // Waits until a ring or for at most `ms` milliseconds, whichever comes first, and takes the ring.
    void Wait(int ms);
    // Waits as Wait does, and also until `fd` has one of `events` (poll events); the fd may be -1.
    void WaitWith(int fd, short events, int ms);
    // False when the event descriptor could not be made: a wait is then only its time-out.
    bool Rings() const { return _fd >= 0; }

    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

private:
    int _fd;
};

#endif
