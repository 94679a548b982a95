// Array resizing for the library's own containers.
#ifndef KIV_MYMEM_NEW_REALLOC_H
#define KIV_MYMEM_NEW_REALLOC_H

#include <new>

// A new array of new_size elements whose first old_size ones are copied from array; array is left
// untouched (the caller releases it). Null when the allocation fails.
template <typename T>
T* new_copy(const T* array, unsigned long old_size, unsigned long new_size)
{
    T* result = new (std::nothrow) T[new_size];
    if (!result)
        return nullptr;
    for (unsigned long i = 0; i < old_size && i < new_size && array; ++i)
        result[i] = array[i];
    return result;
}

// As new_copy, but releases array on success. On failure array stays as it was.
template <typename T>
T* new_realloc(T* array, unsigned long old_size, unsigned long new_size)
{
    T* result = new_copy(array, old_size, new_size);
    if (result)
        delete[] array;
    return result;
}

#endif
