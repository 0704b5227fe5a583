! metoz_f -- Fortran interface to the metoz library.
!
! Three layers:
!   * Explicit ISO_C_BINDING interfaces to the C routines, with the C argument
!     types: get_ancillary (16-bit scalars by value, NUL-terminated names),
!     gregor (by value), and the routines that take every argument by address:
!     julian (julian_), dataintp (dataintp_), spaceint (spaceint_) and
!     timeint (timeint_).
!   * metoz_get_ancillary, a wrapper that takes default integers, blank-padded
!     Fortran strings and arrays of any length, and metoz_error_message, the
!     text of the last failure.  Its state is process-wide in the library:
!     requests must come one at a time.
!   * The re-entrant context interface: the type metoz_context, made by
!     metoz_context_new and released by metoz_context_free, and metoz_sample,
!     which answers several parameters at once from any number of files (CF
!     netCDF, GRIB2, HDF4) in any order, with per-pixel or per-line times.
!     Each thread may use its own context at the same time.
module metoz_f
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int, c_int16_t, c_int32_t, &
                                         c_int64_t, c_size_t, c_null_char, c_ptr, c_funptr, &
                                         c_null_ptr, c_null_funptr, c_associated, c_f_pointer, c_loc
  implicit none
  private

  ! Parameter codes.
  integer, parameter, public :: METOZ_Z_WIND = 0
  integer, parameter, public :: METOZ_M_WIND = 1
  integer, parameter, public :: METOZ_PRESS = 2
  integer, parameter, public :: METOZ_P_WATER = 3
  integer, parameter, public :: METOZ_OZONE = 4
  integer, parameter, public :: METOZ_REL_HUM = 5

  ! QC byte that marks a bad grid value.
  integer, parameter, public :: METOZ_QC_BAD = 20

  ! Interpolation mode codes of dataintp.
  integer(c_int32_t), parameter, public :: INTERP_SPACE_TIME = 112
  integer(c_int32_t), parameter, public :: INTERP_SPACE = 110
  integer(c_int32_t), parameter, public :: INTERP_TIME = 101
  integer(c_int32_t), parameter, public :: INTERP_TIME_SPACE = 121

  ! Most pixels one get_ancillary call takes; metoz_get_ancillary splits
  ! longer arrays into requests of at most this many.
  integer, parameter, public :: METOZ_MAX_PIXELS = 32767

  ! Room of the library's error text, the NUL included.
  integer, parameter :: ERR_MSG_SIZE = 1024

  ! Status codes of the context interface (metoz_status of metoz_context.h).
  integer, parameter, public :: METOZ_OK = 0
  integer, parameter, public :: METOZ_ERR_ARGUMENT = 1
  integer, parameter, public :: METOZ_ERR_FILE = 2
  integer, parameter, public :: METOZ_ERR_FORMAT = 3
  integer, parameter, public :: METOZ_ERR_TIME = 4
  integer, parameter, public :: METOZ_ERR_MEMORY = 5
  integer, parameter, public :: METOZ_ERR_INTERNAL = 6

  public :: get_ancillary, julian, gregor, dataintp, spaceint, timeint
  public :: metoz_get_ancillary, metoz_error_message
  public :: metoz_context_new, metoz_context_free, metoz_context_message, metoz_status_text
  public :: metoz_sample

  ! A context of the re-entrant interface: its options, its last message and
  ! its scratch storage.  Made by metoz_context_new, released by
  ! metoz_context_free; not to be copied while it holds a context.
  type, public :: metoz_context
    private
    type(c_ptr) :: handle = c_null_ptr
    ! A refusal of the wrapper's own (arrays of the wrong size); "" for none.
    character(len=:), allocatable :: note
  end type metoz_context

  ! The structures of metoz_context.h.
  type, bind(C) :: c_variable
    integer(c_int32_t) :: param
    type(c_ptr) :: name
  end type c_variable

  type, bind(C) :: c_options
    integer(c_size_t) :: memory_budget
    integer(c_int32_t) :: threads
    type(c_funptr) :: log
    type(c_ptr) :: log_user
    type(c_ptr) :: variables
    integer(c_size_t) :: nvariables
    real(c_double) :: nearest_within
  end type c_options

  type, bind(C) :: c_request
    type(c_ptr) :: params
    integer(c_size_t) :: nparams
    integer(c_int32_t) :: year, day, msec
    type(c_ptr) :: time_offset
    type(c_ptr) :: files
    integer(c_size_t) :: nfiles
    type(c_ptr) :: correction, lat, lon
    integer(c_size_t) :: npix
    type(c_ptr) :: line_offset
    integer(c_size_t) :: pixels_per_line
    type(c_ptr) :: sources
    integer(c_size_t) :: nsources
  end type c_request

  type, bind(C) :: c_output
    type(c_ptr) :: value, diff, flag
  end type c_output

  ! One request of the context interface: pixels in a 1-D array, or in a 2-D
  ! array of scan lines (one column a line) with one time offset per line.
  interface metoz_sample
    module procedure sample_pixels, sample_lines
  end interface metoz_sample

  interface
    ! One request; names NUL-terminated ("" for none), 16-bit scalars by
    ! value. 0, or -1 after the library printed the failure.
    function get_ancillary(pix_lat, pix_lon, npix, year, day, eday, msec, filename1, &
                           filename2, filename3, cor_file, parm_flag, value_out, diff_out, &
                           flag_out) result(status) bind(C, name="get_ancillary")
      import :: c_char, c_float, c_int16_t, c_int32_t
      real(c_float), intent(in) :: pix_lat(*), pix_lon(*)
      integer(c_int16_t), value :: npix, year, day, eday
      integer(c_int32_t), value :: msec
      character(kind=c_char), intent(in) :: filename1(*), filename2(*), filename3(*), cor_file(*)
      integer(c_int16_t), value :: parm_flag
      real(c_float), intent(inout) :: value_out(*), diff_out(*)
      integer(c_int16_t), intent(inout) :: flag_out(*)
      integer(c_int32_t) :: status
    end function get_ancillary

    ! date_time(1) = yyyymmdd, date_time(2) = hhmmss.sss; jday receives the
    ! Julian day (2415020.5 is 1 January 1900 00:00).
    subroutine julian(date_time, jday) bind(C, name="julian_")
      import :: c_double
      real(c_double), intent(in) :: date_time(2)
      real(c_double), intent(out) :: jday
    end subroutine julian

    ! Month (1..12) and day of month of day of year `day` in `year`.
    subroutine gregor(day, year, month, mday) bind(C, name="gregor")
      import :: c_int16_t
      integer(c_int16_t), value :: day, year
      integer(c_int16_t), intent(out) :: month, mday
    end subroutine gregor

    ! Space and/or time interpolation of nset sets of nval corner values in
    ! one of the four INTERP_* modes.
    subroutine dataintp(point, cell_lat, cell_lon, val1, t1, val2, t2, nval, nset, range, &
                        dflt, mode, work, out, diff, bad, odim1, odim2) bind(C, name="dataintp_")
      import :: c_double, c_float, c_int32_t
      real(c_float), intent(in) :: point(2), cell_lat(4), cell_lon(4), val1(*), val2(*)
      real(c_double), intent(in) :: t1, t2
      integer(c_int32_t), intent(in) :: nval, nset
      real(c_float), intent(in) :: range(2), dflt(*)
      integer(c_int32_t), intent(in) :: mode
      real(c_float), intent(inout) :: work(*), out(*), diff(*)
      integer(c_int32_t), intent(out) :: bad
      integer(c_int32_t), intent(in) :: odim1, odim2
    end subroutine dataintp

    ! Bilinear interpolation of four corner values to point (lat, lon),
    ! mending out-of-range corners; bad = 1 when the last set had none valid.
    subroutine spaceint(point, cell_lat, cell_lon, val, nval, nset, mimx, dflt, out, bad) &
        bind(C, name="spaceint_")
      import :: c_float, c_int32_t
      real(c_float), intent(in) :: point(2), cell_lat(4), cell_lon(4), val(*)
      integer(c_int32_t), intent(in) :: nval, nset
      real(c_float), intent(in) :: mimx(2), dflt(*)
      real(c_float), intent(inout) :: out(*)
      integer(c_int32_t), intent(inout) :: bad
    end subroutine spaceint

    ! Blend values at two times by the magnitudes of their offsets t1, t2.
    subroutine timeint(val1, val2, t1, t2, nval, nset, mimx, dflt, out, diff, odim1, odim2) &
        bind(C, name="timeint_")
      import :: c_double, c_float, c_int32_t
      real(c_float), intent(in) :: val1(*), val2(*)
      real(c_double), intent(in) :: t1, t2
      integer(c_int32_t), intent(in) :: nval, nset
      real(c_float), intent(in) :: mimx(2), dflt(*)
      real(c_float), intent(inout) :: out(*), diff(*)
      integer(c_int32_t), intent(in) :: odim1, odim2
    end subroutine timeint
  end interface

  ! The library's ERR_MSG, reached through err_msg_bridge.c.
  interface
    function metoz_f_err_msg() result(p) bind(C, name="metoz_f_err_msg")
      import :: c_ptr
      type(c_ptr) :: p
    end function metoz_f_err_msg
    subroutine metoz_f_clear_err_msg() bind(C, name="metoz_f_clear_err_msg")
    end subroutine metoz_f_clear_err_msg
    subroutine metoz_f_set_err_msg(text) bind(C, name="metoz_f_set_err_msg")
      import :: c_char
      character(kind=c_char), intent(in) :: text(*)
    end subroutine metoz_f_set_err_msg
  end interface

  ! The context routines of metoz_context.h.
  interface
    function c_context_new(options) result(ctx) bind(C, name="metoz_context_new")
      import :: c_options, c_ptr
      type(c_options), intent(in) :: options
      type(c_ptr) :: ctx
    end function c_context_new
    subroutine c_context_free(ctx) bind(C, name="metoz_context_free")
      import :: c_ptr
      type(c_ptr), value :: ctx
    end subroutine c_context_free
    function c_context_message(ctx) result(p) bind(C, name="metoz_context_message")
      import :: c_ptr
      type(c_ptr), value :: ctx
      type(c_ptr) :: p
    end function c_context_message
    function c_sample(ctx, request, outputs) result(status) bind(C, name="metoz_sample")
      import :: c_ptr, c_request, c_output, c_int
      type(c_ptr), value :: ctx
      type(c_request), intent(in) :: request
      type(c_output), intent(in) :: outputs(*)
      integer(c_int) :: status
    end function c_sample
    function c_strerror(status) result(p) bind(C, name="metoz_strerror")
      import :: c_int, c_ptr
      integer(c_int), value :: status
      type(c_ptr) :: p
    end function c_strerror
    function c_strlen(text) result(n) bind(C, name="strlen")
      import :: c_ptr, c_size_t
      type(c_ptr), value :: text
      integer(c_size_t) :: n
    end function c_strlen
  end interface

contains

  ! Interpolate parameter parm (METOZ_Z_WIND .. METOZ_REL_HUM) at the pixels
  ! lat(i), lon(i) for the instant year / day of year / msec of day (eday:
  ! the second day of year for times before noon, near-real-time only).
  ! file1 alone names a climatology file (file2 and file3 blank); file1..3
  ! name three near-real-time files in time order; cor_file names the ozone
  ! correction file (blank for none). Names lose their trailing blanks.
  ! lon, value, diff and flag must have the size of lat; any size goes, and
  ! more than METOZ_MAX_PIXELS pixels are sent as several requests, which
  ! stop at the first failure. The scalars count by their low 16 bits (msec
  ! by all 32). Returns 0, or -1 with the text in metoz_error_message().
  function metoz_get_ancillary(lat, lon, year, day, eday, msec, file1, file2, file3, cor_file, &
                               parm, value, diff, flag) result(status)
    real(c_float), intent(in) :: lat(:), lon(:)
    integer, intent(in) :: year, day, eday, msec, parm
    character(len=*), intent(in) :: file1, file2, file3, cor_file
    real(c_float), intent(inout) :: value(:), diff(:)
    integer(c_int16_t), intent(inout) :: flag(:)
    integer :: status
    integer :: n, first, last
    character(len=160) :: text

    n = size(lat)
    if (size(lon) /= n .or. size(value) /= n .or. size(diff) /= n .or. size(flag) /= n) then
      write (text, '(a,5(1x,i0))') 'metoz_get_ancillary: lat, lon, value, diff and flag differ in size:', &
        n, size(lon), size(value), size(diff), size(flag)
      call metoz_f_set_err_msg(c_string(text))
      status = -1
      return
    end if

    ! So that the text after a failure is never one left by an earlier one.
    call metoz_f_clear_err_msg()
    if (n == 0) then
      ! The files are still looked up and read.
      status = request(1, 0)
      return
    end if
    first = 1
    do while (first <= n)
      last = min(n, first + METOZ_MAX_PIXELS - 1)
      status = request(first, last)
      if (status /= 0) return
      first = last + 1
    end do

  contains

    integer function request(i0, i1)
      integer, intent(in) :: i0, i1
      request = get_ancillary(lat(i0:i1), lon(i0:i1), low16(i1 - i0 + 1), low16(year), &
                              low16(day), low16(eday), int(msec, c_int32_t), c_string(file1), &
                              c_string(file2), c_string(file3), c_string(cor_file), low16(parm), &
                              value(i0:i1), diff(i0:i1), flag(i0:i1))
    end function request

  end function metoz_get_ancillary

  ! Text of the last failure (ERR_MSG), without the NUL.
  function metoz_error_message() result(msg)
    character(len=:), allocatable :: msg
    character(kind=c_char), pointer :: chars(:)
    type(c_ptr) :: p
    integer :: n, i

    p = metoz_f_err_msg()
    if (.not. c_associated(p)) then
      msg = ''
      return
    end if
    call c_f_pointer(p, chars, [ERR_MSG_SIZE])
    n = 0
    do while (n < ERR_MSG_SIZE - 1)
      if (chars(n + 1) == c_null_char) exit
      n = n + 1
    end do
    allocate (character(len=n) :: msg)
    do i = 1, n
      msg(i:i) = chars(i)
    end do
  end function metoz_error_message

  ! Makes ctx a new context (releasing the one it held).  threads: the
  ! threads one request may use, 0 (the default) the machine's cores, 1 the
  ! calling thread only.  memory_budget: bytes of resident grids the
  ! process-wide cache may keep for this context's requests, 0 (the default)
  ! 1 GiB.  var_params(i) and var_names(i): read the netCDF variable or GRIB2
  ! short name var_names(i) (trailing blanks dropped) for parameter
  ! var_params(i) (METOZ_Z_WIND .. METOZ_REL_HUM) instead of the one the
  ! library would choose; both or neither, of the same size.  Returns
  ! METOZ_OK, METOZ_ERR_ARGUMENT (invalid options: the text in
  ! metoz_context_message) or METOZ_ERR_MEMORY.
  function metoz_context_new(ctx, threads, memory_budget, var_params, var_names) result(status)
    type(metoz_context), intent(inout) :: ctx
    integer, intent(in), optional :: threads
    integer(c_int64_t), intent(in), optional :: memory_budget
    integer, intent(in), optional :: var_params(:)
    character(len=*), intent(in), optional :: var_names(:)
    integer :: status
    type(c_options) :: options
    type(c_variable), allocatable, target :: variables(:)
    character(kind=c_char), allocatable, target :: chars(:)
    type(c_ptr), allocatable, target :: names(:)
    integer :: i
    character(len=160) :: text

    call metoz_context_free(ctx)
    ctx%note = ''
    options = c_options(0_c_size_t, 0_c_int32_t, c_null_funptr, c_null_ptr, c_null_ptr, 0_c_size_t, &
                        0.0_c_double)
    status = METOZ_ERR_ARGUMENT
    if (present(threads)) then
      if (threads < 0) then
        write (text, '(a,i0)') 'metoz_context_new: threads is 0 or more, not ', threads
        ctx%note = trim(text)
        return
      end if
      options%threads = int(threads, c_int32_t)
    end if
    if (present(memory_budget)) then
      if (memory_budget < 0) then
        ctx%note = 'metoz_context_new: memory_budget is 0 or more bytes'
        return
      end if
      options%memory_budget = int(memory_budget, c_size_t)
    end if
    if (present(var_params) .neqv. present(var_names)) then
      ctx%note = 'metoz_context_new: var_params and var_names go together'
      return
    end if
    if (present(var_params)) then
      if (size(var_params) /= size(var_names)) then
        write (text, '(a,2(1x,i0))') 'metoz_context_new: var_params and var_names differ in size:', &
          size(var_params), size(var_names)
        ctx%note = trim(text)
        return
      end if
      call c_strings(var_names, chars, names)
      allocate (variables(max(size(var_params), 1)))
      do i = 1, size(var_params)
        variables(i) = c_variable(int(var_params(i), c_int32_t), names(i))
      end do
      options%variables = c_loc(variables)
      options%nvariables = int(size(var_params), c_size_t)
    end if
    ctx%handle = c_context_new(options)
    if (c_associated(ctx%handle)) then
      status = METOZ_OK
    else
      ctx%note = 'metoz_context_new: the library made no context (invalid options or no memory)'
      status = METOZ_ERR_MEMORY
      if (present(var_params)) then
        if (any(var_params < METOZ_Z_WIND .or. var_params > METOZ_REL_HUM)) status = METOZ_ERR_ARGUMENT
      end if
    end if
  end function metoz_context_new

  ! Releases the context ctx holds, if any; ctx can then be made anew.
  subroutine metoz_context_free(ctx)
    type(metoz_context), intent(inout) :: ctx
    if (c_associated(ctx%handle)) call c_context_free(ctx%handle)
    ctx%handle = c_null_ptr
  end subroutine metoz_context_free

  ! The message of ctx's last failed request or construction ("" after a
  ! success).
  function metoz_context_message(ctx) result(msg)
    type(metoz_context), intent(in) :: ctx
    character(len=:), allocatable :: msg
    msg = ''
    if (allocated(ctx%note)) msg = ctx%note
    if (len(msg) == 0 .and. c_associated(ctx%handle)) msg = c_text(c_context_message(ctx%handle))
  end function metoz_context_message

  ! A fixed text describing a status code.
  function metoz_status_text(status) result(text)
    integer, intent(in) :: status
    character(len=:), allocatable :: text
    text = c_text(c_strerror(int(status, c_int)))
  end function metoz_status_text

  ! metoz_sample(ctx, params, year, day, msec, files, lat, lon, value, diff,
  ! flag [, correction] [, time_offset]): parameters params(1..np)
  ! (METOZ_Z_WIND .. METOZ_REL_HUM) at the pixels lat(i), lon(i) (degrees)
  ! for the instant year (1900..2100), day of year (1..366) and msec
  ! (milliseconds of the day, 0..86399999), UTC.  files: one climatology
  ! file, or any number of time-stamped files in any order (trailing blanks
  ! dropped), the kind of each found from its content.  correction: an ozone
  ! correction file (absent or blank: none).  time_offset(i): seconds of
  ! pixel i from the instant.  value(i, k), diff(i, k), flag(i, k): the
  ! results of parameter params(k); value in the parameter's unit, diff
  ! |first time - second time|, flag 1 where no valid grid value surrounds
  ! the pixel (or its position is impossible).  Any size and stride goes.
  ! Returns METOZ_OK or a status, with the text in metoz_context_message.
  function sample_pixels(ctx, params, year, day, msec, files, lat, lon, value, diff, flag, &
                         correction, time_offset) result(status)
    type(metoz_context), intent(inout) :: ctx
    integer, intent(in) :: params(:), year, day, msec
    character(len=*), intent(in) :: files(:)
    real(c_float), intent(in) :: lat(:), lon(:)
    real(c_float), intent(inout) :: value(:, :), diff(:, :)
    integer(c_int16_t), intent(inout) :: flag(:, :)
    character(len=*), intent(in), optional :: correction
    real(c_double), intent(in), optional :: time_offset(:)
    integer :: status
    integer :: n, np
    real(c_float), allocatable :: la(:), lo(:), v(:, :), d(:, :)
    integer(c_int16_t), allocatable :: f(:, :)
    real(c_double), allocatable :: off(:)

    n = size(lat)
    np = size(params)
    ctx%note = ''
    status = METOZ_ERR_ARGUMENT
    if (size(lon) /= n) then
      call refuse(ctx, 'lon', size(lon), n)
    else if (any(shape(value) /= [n, np]) .or. any(shape(diff) /= [n, np]) .or. &
             any(shape(flag) /= [n, np])) then
      call refuse_results(ctx, n, np)
    else if (present(time_offset) .and. size(time_offset) /= n) then
      call refuse(ctx, 'time_offset', size(time_offset), n)
    else
      allocate (la(max(n, 1)), lo(max(n, 1)), v(max(n, 1), np), d(max(n, 1), np), f(max(n, 1), np))
      la(1:n) = lat
      lo(1:n) = lon
      if (present(time_offset)) then
        allocate (off(max(n, 1)))
        off(1:n) = time_offset
      end if
      status = sample_flat(ctx, params, year, day, msec, files, correction, n, la, lo, off, v, d, f)
      if (status == METOZ_OK) then
        value = v(1:n, :)
        diff = d(1:n, :)
        flag = f(1:n, :)
      end if
    end if
  end function sample_pixels

  ! metoz_sample(ctx, params, year, day, msec, files, lat, lon, value, diff,
  ! flag [, correction] [, time_offset] [, line_offset]) on a granule of scan
  ! lines: lat(i, j), lon(i, j) is pixel i of line j; value(i, j, k),
  ! diff(i, j, k), flag(i, j, k) its results for params(k).
  ! line_offset(j): seconds of line j from the instant, for each of its
  ! pixels; time_offset(i, j): seconds of each pixel; at most one of them.
  function sample_lines(ctx, params, year, day, msec, files, lat, lon, value, diff, flag, &
                        correction, time_offset, line_offset) result(status)
    type(metoz_context), intent(inout) :: ctx
    integer, intent(in) :: params(:), year, day, msec
    character(len=*), intent(in) :: files(:)
    real(c_float), intent(in) :: lat(:, :), lon(:, :)
    real(c_float), intent(inout) :: value(:, :, :), diff(:, :, :)
    integer(c_int16_t), intent(inout) :: flag(:, :, :)
    character(len=*), intent(in), optional :: correction
    real(c_double), intent(in), optional :: time_offset(:, :), line_offset(:)
    integer :: status
    integer :: n, np, nx, ny
    real(c_float), allocatable :: la(:), lo(:), v(:, :), d(:, :)
    integer(c_int16_t), allocatable :: f(:, :)
    real(c_double), allocatable :: off(:), lines(:)

    nx = size(lat, 1)
    ny = size(lat, 2)
    n = nx * ny
    np = size(params)
    ctx%note = ''
    status = METOZ_ERR_ARGUMENT
    if (any(shape(lon) /= [nx, ny])) then
      call refuse(ctx, 'lon', size(lon), n)
    else if (any(shape(value) /= [nx, ny, np]) .or. any(shape(diff) /= [nx, ny, np]) .or. &
             any(shape(flag) /= [nx, ny, np])) then
      call refuse_results(ctx, n, np)
    else if (present(time_offset) .and. present(line_offset)) then
      ctx%note = 'metoz_sample: time_offset or line_offset, not both'
    else if (present(line_offset) .and. size(line_offset) /= ny) then
      call refuse(ctx, 'line_offset', size(line_offset), ny)
    else if (present(time_offset) .and. any(shape(time_offset) /= [nx, ny])) then
      call refuse(ctx, 'time_offset', size(time_offset), n)
    else
      allocate (la(max(n, 1)), lo(max(n, 1)), v(max(n, 1), np), d(max(n, 1), np), f(max(n, 1), np))
      la(1:n) = reshape(lat, [n])
      lo(1:n) = reshape(lon, [n])
      if (present(time_offset)) then
        allocate (off(max(n, 1)))
        off(1:n) = reshape(time_offset, [n])
      else if (present(line_offset)) then
        ! Every pixel of a line at the line's time: the library takes one
        ! offset per line of nx pixels.
        allocate (lines(max(ny, 1)))
        lines(1:ny) = line_offset
      end if
      status = sample_flat(ctx, params, year, day, msec, files, correction, n, la, lo, off, v, d, f, &
                           lines, nx)
      if (status == METOZ_OK) then
        value = reshape(v(1:n, :), [nx, ny, np])
        diff = reshape(d(1:n, :), [nx, ny, np])
        flag = reshape(f(1:n, :), [nx, ny, np])
      end if
    end if
  end function sample_lines

  ! The request on contiguous copies of n pixels (each array at least one
  ! element long, so that every address exists); off not allocated: no
  ! offsets per pixel; lines, when present and allocated, one offset per
  ! line of per_line pixels.
  function sample_flat(ctx, params, year, day, msec, files, correction, n, la, lo, off, v, d, f, &
                       lines, per_line) result(status)
    type(metoz_context), intent(inout) :: ctx
    integer, intent(in) :: params(:), year, day, msec, n
    character(len=*), intent(in) :: files(:)
    character(len=*), intent(in), optional :: correction
    real(c_float), intent(in), target :: la(:), lo(:)
    real(c_double), allocatable, intent(in), target :: off(:)
    real(c_double), allocatable, intent(in), target, optional :: lines(:)
    integer, intent(in), optional :: per_line
    real(c_float), intent(inout), target :: v(:, :), d(:, :)
    integer(c_int16_t), intent(inout), target :: f(:, :)
    integer :: status
    integer(c_int32_t), allocatable, target :: codes(:)
    character(kind=c_char), allocatable, target :: chars(:), cor_chars(:)
    type(c_ptr), allocatable, target :: names(:), cor_name(:)
    type(c_output), allocatable :: outputs(:)
    type(c_request) :: q
    integer :: k

    if (.not. c_associated(ctx%handle)) then
      ctx%note = 'metoz_sample: the context is not made (metoz_context_new)'
      status = METOZ_ERR_ARGUMENT
      return
    end if
    allocate (codes(max(size(params), 1)), outputs(max(size(params), 1)))
    codes(1:size(params)) = int(params, c_int32_t)
    do k = 1, size(params)
      outputs(k) = c_output(c_loc(v(1, k)), c_loc(d(1, k)), c_loc(f(1, k)))
    end do
    call c_strings(files, chars, names)
    q = c_request(c_loc(codes), int(size(params), c_size_t), int(year, c_int32_t), &
                  int(day, c_int32_t), int(msec, c_int32_t), c_null_ptr, c_loc(names), &
                  int(size(files), c_size_t), c_null_ptr, c_loc(la), c_loc(lo), int(n, c_size_t), &
                  c_null_ptr, 0_c_size_t, c_null_ptr, 0_c_size_t)
    if (allocated(off)) q%time_offset = c_loc(off)
    if (present(lines) .and. present(per_line)) then
      if (allocated(lines)) then
        q%line_offset = c_loc(lines)
        q%pixels_per_line = int(per_line, c_size_t)
      end if
    end if
    if (present(correction)) then
      if (len_trim(correction) > 0) then
        call c_strings([correction], cor_chars, cor_name)
        q%correction = cor_name(1)
      end if
    end if
    status = int(c_sample(ctx%handle, q, outputs))
  end function sample_flat

  ! The wrapper's refusal of an array of the wrong size.
  subroutine refuse(ctx, what, got, want)
    type(metoz_context), intent(inout) :: ctx
    character(len=*), intent(in) :: what
    integer, intent(in) :: got, want
    character(len=160) :: text
    write (text, '(3a,i0,a,i0)') 'metoz_sample: ', what, ' has ', got, ' elements, not ', want
    ctx%note = trim(text)
  end subroutine refuse

  subroutine refuse_results(ctx, n, np)
    type(metoz_context), intent(inout) :: ctx
    integer, intent(in) :: n, np
    character(len=160) :: text
    write (text, '(a,i0,a,i0,a)') 'metoz_sample: value, diff and flag hold ', n, &
      ' pixels for each of ', np, ' parameters (the pixels'' shape, then the parameters)'
    ctx%note = trim(text)
  end subroutine refuse_results

  ! Each name without its trailing blanks, NUL-terminated, one after the
  ! other in chars; ptrs(i) the address of name i.  Both keep at least one
  ! element.
  subroutine c_strings(names, chars, ptrs)
    character(len=*), intent(in) :: names(:)
    character(kind=c_char), allocatable, target, intent(out) :: chars(:)
    type(c_ptr), allocatable, target, intent(out) :: ptrs(:)
    integer :: i, j, k
    allocate (chars(max(sum(len_trim(names) + 1), 1)), ptrs(max(size(names), 1)))
    ptrs = c_null_ptr
    k = 1
    do i = 1, size(names)
      ptrs(i) = c_loc(chars(k))
      do j = 1, len_trim(names(i))
        chars(k) = names(i) (j:j)
        k = k + 1
      end do
      chars(k) = c_null_char
      k = k + 1
    end do
  end subroutine c_strings

  ! The NUL-terminated text at p ("" for a null pointer).
  function c_text(p) result(text)
    type(c_ptr), intent(in) :: p
    character(len=:), allocatable :: text
    character(kind=c_char), pointer :: chars(:)
    integer :: n, i
    if (.not. c_associated(p)) then
      text = ''
      return
    end if
    n = int(c_strlen(p))
    call c_f_pointer(p, chars, [n])
    allocate (character(len=n) :: text)
    do i = 1, n
      text(i:i) = chars(i)
    end do
  end function c_text

  ! s without its trailing blanks, NUL-terminated.
  pure function c_string(s) result(c)
    character(len=*), intent(in) :: s
    character(kind=c_char, len=len_trim(s) + 1) :: c
    c = trim(s)//c_null_char
  end function c_string

  ! The low 16 bits of i, sign-extended.
  elemental integer(c_int16_t) function low16(i)
    integer, intent(in) :: i
    integer :: v
    v = iand(i, 65535)
    if (v > 32767) v = v - 65536
    low16 = int(v, c_int16_t)
  end function low16

end module metoz_f
