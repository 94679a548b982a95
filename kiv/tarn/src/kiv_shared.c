/* The shared libraries are made of the core archive; this unit only gives the target a source. */
typedef int kiv_shared_unit;
