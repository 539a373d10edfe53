#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// Bytes of memory that parallel work may hold at once. A worker asks for what it is about to
// allocate and waits until that much is free; a request larger than the whole budget waits
// until the budget is idle, so a single huge image still goes through, alone.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 bytes);
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    // Held bytes, given back when the lease ends.
    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease() { release(); }

        void release();

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        MemoryBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    Lease acquire(qint64 bytes);

    qint64 size() const { return m_size; }
    // The most bytes held at once, and how many requests had to wait: what tests look at.
    qint64 peak() const;
    int waits() const;

private:
    void give_back(qint64 bytes);

    const qint64 m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    qint64 m_used = 0;
    qint64 m_peak = 0;
    int m_waits = 0;
};
