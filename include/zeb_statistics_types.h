/* The handles of random streams, summary statistics and data fitting. */
#ifndef ZEB_STATISTICS_TYPES_H
#define ZEB_STATISTICS_TYPES_H

/* The back end makes, owns and releases what they point to. A Fortran program keeps a handle in an
   8-byte integer, under either interface layer. */
typedef struct zeb_stream_record* zeb_stream;
typedef struct zeb_summary_task_record* zeb_summary_task;
typedef struct zeb_fitting_task_record* zeb_fitting_task;

#endif
