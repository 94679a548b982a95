// List of elements addressed by stable integer ids. Free cells are reused, the most recently freed
// first; the arrays double when full. The cell at index capacity is a sentinel that ends the list.
#ifndef KIV_COMMON_INDEXEDLIST_H
#define KIV_COMMON_INDEXEDLIST_H

#include <cstdint>

#include "mymem/new_realloc.h"

// Every cell below the capacity is in one of two chains that share the link arrays: the used
// chain, which ends at the sentinel, or the free chain, which ends at NONE. T needs a default
// constructor and assignment.
template <typename T>
class IndexedList {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    // Holds an index and not a pointer, so an iterator on an element stays valid when the arrays
    // grow. One taken from end() does not, because the sentinel moves.
    class _indexedlist_iterator {
    public:
        _indexedlist_iterator() : _t(nullptr), _index(NONE) {}
        _indexedlist_iterator(IndexedList* t, std::uint32_t index) : _t(t), _index(index) {}
        // Stepping past the sentinel gives NONE, where the iterator then stays. Step before
        // removing the current element: removal relinks its cell into the free chain, and the
        // iterator would follow that.
        _indexedlist_iterator& operator++()
        {
            if (_index != NONE)
                _index = _t->_next_link[_index];
            return *this;
        }
        T& operator*() const { return _t->_container[_index]; }
        T* operator->() const { return &_t->_container[_index]; }
        bool operator==(const _indexedlist_iterator& o) const { return _t == o._t && _index == o._index; }
        bool operator!=(const _indexedlist_iterator& o) const { return !(*this == o); }
        std::uint32_t Index() const { return _index; }

    private:
        friend class IndexedList;
        IndexedList* _t;
        std::uint32_t _index;
    };
    typedef _indexedlist_iterator iterator;

    // One extra cell in each array holds the sentinel. A capacity of 0 makes a list that refuses
    // every insertion, since it has no free cell and doubling 0 gains nothing.
    explicit IndexedList(std::uint32_t capacity = 16)
        : _current_array_size(capacity), _container(new T[capacity + 1]),
          _prev_link(new std::uint32_t[capacity + 1]), _next_link(new std::uint32_t[capacity + 1]),
          _usage(new char[capacity + 1])
    {
        clear();
    }
    ~IndexedList()
    {
        delete[] _container;
        delete[] _prev_link;
        delete[] _next_link;
        delete[] _usage;
    }
    IndexedList(const IndexedList&) = delete;
    IndexedList& operator=(const IndexedList&) = delete;

    iterator begin() { return iterator(this, _used_head); }
    iterator end() { return iterator(this, _current_array_size); }
    std::uint32_t size() const { return _size; }
    std::uint32_t capacity() const { return _current_array_size; }
    bool empty() const { return _size == 0; }

    // The range test also shuts out the sentinel, whose usage flag is 1 although it holds no
    // element.
    bool exists(std::uint32_t id) const { return id < _current_array_size && _usage[id] == 1; }
    // Does no check, so call exists() first if the id may be stale. The reference is good only
    // until an insertion grows the arrays.
    T& operator[](std::uint32_t id) { return _container[id]; }

    // Keeps the capacity and chains the free cells in ascending order, so the next insertions
    // return 0, 1, 2 and so on. Ids handed out earlier no longer name their elements.
    void clear()
    {
        std::uint32_t n = _current_array_size;
        for (std::uint32_t i = 0; i < n; ++i) {
            _prev_link[i] = i == 0 ? NONE : i - 1;
            _next_link[i] = i + 1 < n ? i + 1 : NONE;
            _usage[i] = 0;
            _container[i] = T();
        }
        _prev_link[n] = NONE;
        _next_link[n] = NONE;
        // Marked as used so that insert_before accepts end() as a position.
        _usage[n] = 1;
        _used_head = n;
        _first_free_cell = n > 0 ? 0 : NONE;
        _size = 0;
    }

    // Returns the id of the new element, or NONE if the iterator belongs to another list, its cell
    // is not in use, or the arrays could not grow.
    std::uint32_t insert_before(iterator it, const T& e)
    {
        if (it._t != this)
            return NONE;
        if (_first_free_cell == NONE) {
            // Must be noted before growing. With capacity 16, end() is index 16; after growth the
            // sentinel is 32 and cell 16 is free, so the old index would be refused below.
            bool atEnd = it._index == _current_array_size;
            if (!grow())
                return NONE;
            if (atEnd)
                it._index = _current_array_size;
        }
        if (it._index > _current_array_size || _usage[it._index] != 1)
            return NONE;
        // Takes the head of the free chain; its link must be read before the cell is tied into the
        // used chain.
        std::uint32_t id = _first_free_cell;
        _first_free_cell = _next_link[id];
        if (_first_free_cell != NONE)
            _prev_link[_first_free_cell] = NONE;
        _container[id] = e;
        _usage[id] = 1;
        // In a new list of 16, inserting at end() takes cell 0 with no predecessor, so it becomes
        // the head and links to 16. A second insertion there finds 0 before the sentinel and links
        // 0 to 1 to 16.
        std::uint32_t before = _prev_link[it._index];
        _prev_link[id] = before;
        _next_link[id] = it._index;
        _prev_link[it._index] = id;
        if (before == NONE)
            _used_head = id;
        else
            _next_link[before] = id;
        ++_size;
        return id;
    }

    // Returns false for an id that is not in use, so removing twice does no harm unless the id has
    // been handed out again in between.
    bool remove(std::uint32_t id)
    {
        if (!exists(id))
            return false;
        _usage[id] = 0;
        // Overwriting with a fresh T releases what the element held now, not when the cell is
        // reused.
        _container[id] = T();
        // Both neighbours are read first, because the links of this cell are about to be reused
        // for the free chain.
        std::uint32_t p = _prev_link[id], n = _next_link[id];
        if (p == NONE)
            _used_head = n;
        else
            _next_link[p] = n;
        if (n != NONE)
            _prev_link[n] = p;
        _next_link[id] = _first_free_cell;
        _prev_link[id] = NONE;
        if (_first_free_cell != NONE)
            _prev_link[_first_free_cell] = id;
        // Last in, first out: after removing 3 and then 5, the next insertion returns 5 and the
        // one after it 3.
        _first_free_cell = id;
        --_size;
        return true;
    }

    bool remove(iterator it) { return it._t == this && remove(it._index); }

private:
    // All or nothing: on a failed allocation the list is left as it was.
    bool grow()
    {
        std::uint32_t cap = _current_array_size;
        // The limit is 0x3FFFFFFF, which doubles to 0x7FFFFFFE, so neither the doubling nor the
        // extra cell overflows and no id can equal NONE.
        if (cap == 0 || cap > 0x7FFFFFFEu / 2)
            return false;
        std::uint32_t ncap = 2 * cap;
        unsigned long oldCells = cap + 1UL, newCells = ncap + 1UL;
        T* container = new_copy(_container, oldCells, newCells);
        std::uint32_t* prev = new_copy(_prev_link, oldCells, newCells);
        std::uint32_t* next = new_copy(_next_link, oldCells, newCells);
        char* usage = new_copy(_usage, oldCells, newCells);
        if (!container || !prev || !next || !usage) {
            // delete[] accepts null, so the copies that did succeed are freed without separate
            // tests.
            delete[] container;
            delete[] prev;
            delete[] next;
            delete[] usage;
            return false;
        }
        delete[] _container;
        delete[] _prev_link;
        delete[] _next_link;
        delete[] _usage;
        _container = container;
        _prev_link = prev;
        _next_link = next;
        _usage = usage;

        // New sentinel; the last used cell now points to it.
        std::uint32_t last = _prev_link[cap];
        _usage[ncap] = 1;
        _next_link[ncap] = NONE;
        _prev_link[ncap] = last;
        if (last == NONE)
            _used_head = ncap;
        else
            _next_link[last] = ncap;
        // The old sentinel heads the free chain, followed by the new cells in order.
        for (std::uint32_t i = cap; i < ncap; ++i) {
            // Growing from 16 to 32 frees cells 16 to 31. Cell 16 still carries the used flag of
            // the old sentinel, which has to be cleared. Existing elements keep their ids.
            _usage[i] = 0;
            _container[i] = T();
            _prev_link[i] = i == cap ? NONE : i - 1;
            _next_link[i] = i + 1 < ncap ? i + 1 : NONE;
        }
        _first_free_cell = cap;
        _current_array_size = ncap;
        return true;
    }

    std::uint32_t _current_array_size;
    T* _container;
    std::uint32_t* _prev_link;
    std::uint32_t* _next_link;
    // 1 for used cells and the sentinel, 0 for free cells.
    char* _usage;
    // Equals the capacity when the list is empty, which makes begin() equal end().
    std::uint32_t _used_head;
    // NONE when every cell is taken; the next insertion then grows the arrays.
    std::uint32_t _first_free_cell;
    std::uint32_t _size;
};

#endif
