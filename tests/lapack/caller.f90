! Asks the tuning queries as any Fortran program would, with names and options of several declared
! lengths, blanks included. Built with 4-byte and 8-byte integers.
program caller
    implicit none
    integer, external :: ilaenv, iparmq, iparam2stage
    character(len=6) :: qr = "DGEQRF"
    character(len=33) :: long_qr = "DGEQRF", hessenberg = "DHSEQR"
    character(len=300) :: longest_qr = "DGEQRF", tridiagonal = "DSYTRD_2STAGE", options = "NT"

    call check(ilaenv(1, qr, "NT", 1000, -1, -1, -1))
    call check(ilaenv(1, long_qr, "N", 1000, -1, -1, -1))
    call check(ilaenv(1, longest_qr, options, 1000, -1, -1, -1))
    call check(iparmq(12, hessenberg, options, 1000, 1, 1000, -1))
    call check(iparam2stage(17, tridiagonal, "VN", 1000, 32, 32, -1))
contains
    subroutine check(answer)
        integer, intent(in) :: answer
        if (answer /= 42) error stop "the answer did not arrive"
    end subroutine
end program
