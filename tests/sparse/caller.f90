! Calls sparse routines as a Fortran user would. The targets of printing_fakes.cpp print what
! arrives. The handle routines and kernels have only upper-case names, hence bind(c).
program caller
    use, intrinsic :: iso_c_binding
    implicit none

    type, bind(c) :: descriptor
        integer(c_int32_t) :: code0, code1, code2
    end type

    interface
        subroutine serve_fakes() bind(c)
        end subroutine

        integer(c_int) function z_mv(operation, alpha, a, a_descriptor, x, beta, y) &
                bind(c, name="ZEB_SPARSE_Z_MV")
            import
            integer(c_int) :: operation
            complex(c_double_complex) :: alpha, x(*), beta, y(*)
            integer(c_int64_t) :: a
            type(descriptor) :: a_descriptor
        end function

        integer(c_int) function sp2m(operation_a, descriptor_a, a, operation_b, descriptor_b, b, &
                                     code, c) bind(c, name="ZEB_SPARSE_SP2M")
            import
            integer(c_int) :: operation_a, operation_b, code
            type(descriptor) :: descriptor_a, descriptor_b
            integer(c_int64_t) :: a, b, c
        end function

        integer(c_int) function mv_kernel(n1, n2, n3, p4, p5, p6, p7, s8, s9, p10, p11, code, &
                                          a_descriptor, n14, n15) &
                bind(c, name="ZEB_SPARSE_C_BSR_MV_DEF_KER")
            import
            integer :: n1, n2, n3, n14, n15
            real(c_float) :: p4, p5, p6, p7, p10, p11
            complex(c_float_complex) :: s8, s9
            integer(c_int) :: code
            type(descriptor) :: a_descriptor
        end function

        integer(c_int) function solve_kernel(option, n2, n3, s4, p5, p6, p7, p8) &
                bind(c, name="ZEB_SPARSE_S_BSR_NTD_SV_KER")
            import
            character(kind=c_char) :: option
            integer :: n2, n3
            real(c_float) :: s4, p5, p6, p7, p8
        end function
    end interface

    external :: zeb_scsrgemv, zeb_simatcopy

    integer(c_int), parameter :: one = 1, two = 2, twelve = 12
    integer(c_int64_t), parameter :: a = 10000000001_c_int64_t, b = 20000000002_c_int64_t
    type(descriptor), parameter :: first = descriptor(7, 8, 9), second = descriptor(-4, 5, -6)
    complex(c_double_complex) :: x(1) = (5, 6), y(1) = (7, 8)
    integer(c_int64_t) :: c = 0

    call serve_fakes()

    if (z_mv(one, (1.5d0, -2.5d0), a, first, x, (3.5d0, 4.5d0), y) /= -3) error stop "mv"

    if (sp2m(one, first, a, two, second, b, twelve, c) /= -3) error stop "sp2m"
    if (c /= a + b) error stop "the new handle"

    if (mv_kernel(1, -2, 3, 4., 5., 6., 7., (8., 8.5), (9., 9.5), 10., 11., twelve, second, &
                  -14, huge(0)) /= -3) error stop "the product kernel"

    if (solve_kernel(char(255), 2, 3, 4.5, 5., 6., 7., 8.) /= -3) error stop "the solve kernel"

    call zeb_scsrgemv("Transpose", 2., 3., 4., 5., 6., 7.)
    call zeb_simatcopy("Row", "N", 3., 4., 5., 6., 7., 8.)
end program
