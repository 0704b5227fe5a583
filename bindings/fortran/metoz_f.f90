! metoz_f -- Fortran interface to the metoz library.
!
! Two layers:
!   * Explicit ISO_C_BINDING interfaces to the C routines, with the C argument
!     types: get_ancillary (16-bit scalars by value, NUL-terminated names),
!     gregor (by value), and the routines that take every argument by address:
!     julian (julian_), dataintp (dataintp_), spaceint (spaceint_) and
!     timeint (timeint_).
!   * metoz_get_ancillary, a wrapper that takes default integers, blank-padded
!     Fortran strings and arrays of any length, and metoz_error_message, the
!     text of the last failure.
!
! State is process-wide in the library: requests must come one at a time.
module metoz_f
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int16_t, c_int32_t, &
                                         c_null_char, c_ptr, c_associated, c_f_pointer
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

  public :: get_ancillary, julian, gregor, dataintp, spaceint, timeint
  public :: metoz_get_ancillary, metoz_error_message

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
